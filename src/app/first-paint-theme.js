'use strict';
// Paints the page in the author's last theme from its very first frame. The
// theme comes from the restored library only after start-up has asked the
// host, so the theme in use is remembered in web storage whenever it is
// applied, and read back here, in the page head, before anything is drawn.
// The colour is also announced as the page's theme colour, which the host
// keeps for the window's background at the next start.

const FIRST_PAINT_THEME_STORAGE_KEY = 'zelto-theme';
const FIRST_PAINT_THEME_NAME = /^[a-z]+-(?:light|dark)$/;

function readFirstPaintTheme() {
  try {
    const remembered = JSON.parse(localStorage.getItem(FIRST_PAINT_THEME_STORAGE_KEY));
    if (!remembered || typeof remembered.theme !== 'string' || !FIRST_PAINT_THEME_NAME.test(remembered.theme)) return null;
    return {
      theme: remembered.theme,
      dark: remembered.dark === true,
      background: typeof remembered.background === 'string' ? remembered.background : '',
    };
  } catch {
    return null;
  }
}

function announceThemeColor(color) {
  if (!color) return;
  let meta = document.querySelector('meta[name="theme-color"]');
  if (!meta) {
    meta = document.createElement('meta');
    meta.name = 'theme-color';
    document.head.appendChild(meta);
  }
  meta.content = color;
  // The web engine passes the theme colour on only when it draws through the
  // GPU, so the window is told directly as well, in the one form it reads.
  const hex = hexColor(color);
  if (hex) globalThis.zeltoBridge?.getCurrentWindow().announceThemeColor?.(hex);
}

// "#rrggbb" for an opaque CSS colour, nothing for any other text.
function hexColor(color) {
  if (!globalThis.CSS?.supports('color', color)) return null;
  const context = document.createElement('canvas').getContext('2d');
  if (!context) return null;
  context.fillStyle = color;
  return /^#[0-9a-f]{6}$/.test(context.fillStyle) ? context.fillStyle : null;
}

// Called whenever a theme is applied: remembers it for the next start.
function rememberFirstPaintTheme(theme, dark) {
  // The palette's own colour where the theme defines one (a transition of the
  // body's background would still show the previous theme's colour here).
  const style = document.body ? getComputedStyle(document.body) : null;
  const background = style ? style.getPropertyValue('--bg-primary').trim() || style.backgroundColor : '';
  document.documentElement.style.setProperty('background-color', background);
  announceThemeColor(background);
  try {
    localStorage.setItem(FIRST_PAINT_THEME_STORAGE_KEY, JSON.stringify({ theme, dark, background }));
  } catch {
    // Web storage unavailable: the next start begins in the default theme.
  }
}

(function applyFirstPaintTheme() {
  const remembered = readFirstPaintTheme();
  if (!remembered) return;
  const root = document.documentElement;
  root.classList.toggle('dark', remembered.dark);
  if (remembered.background) root.style.setProperty('background-color', remembered.background);
  announceThemeColor(remembered.background);
  const themeBody = () => document.body.classList.add('theme-palette', `theme-${remembered.theme}`);
  if (document.body) {
    themeBody();
    return;
  }
  // The parser has not made the body yet. Mutation callbacks run before the
  // next frame is drawn, so the body has its theme before it is ever painted.
  const observer = new MutationObserver(() => {
    if (!document.body) return;
    observer.disconnect();
    themeBody();
  });
  observer.observe(root, { childList: true });
})();
