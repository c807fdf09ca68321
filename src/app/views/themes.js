// The page's themes: applying one, and reading the one applied.
import { DEFAULT_THEME } from '../model/model.js';
import { listen, THEME_RESTORED } from '../state/page-events.js';
import { changeTheme } from '../state/settings-actions.js';
import { bindControls } from '../ui/controls.js';
import { refreshCustomSelect } from '../ui/styled-list.js';

export const THEME_NAMES = Object.freeze([
  'default-light', 'default-dark', 'warm-light', 'midnight-dark',
  'forest-light', 'spruce-dark', 'parchment-light', 'obsidian-dark'
]);
const DARK_THEMES = new Set(['default-dark', 'midnight-dark', 'spruce-dark', 'obsidian-dark']);
// The body class of each theme, written whole.
const THEME_CLASSES = Object.freeze({
  'default-light': 'theme-default-light',
  'default-dark': 'theme-default-dark',
  'warm-light': 'theme-warm-light',
  'midnight-dark': 'theme-midnight-dark',
  'forest-light': 'theme-forest-light',
  'spruce-dark': 'theme-spruce-dark',
  'parchment-light': 'theme-parchment-light',
  'obsidian-dark': 'theme-obsidian-dark'
});

export function setTheme(name, persist = true) {
  const theme = THEME_NAMES.includes(name) ? name : DEFAULT_THEME;
  document.body.classList.add('theme-palette');
  THEME_NAMES.forEach((other) => document.body.classList.remove(THEME_CLASSES[other]));
  document.body.classList.add(THEME_CLASSES[theme]);
  document.documentElement.classList.toggle('dark', DARK_THEMES.has(theme));
  if (typeof rememberFirstPaintTheme === 'function') rememberFirstPaintTheme(theme, DARK_THEMES.has(theme));
  const select = document.getElementById('theme-select');
  if (select) {
    select.value = theme;
    refreshCustomSelect(select);
  }
  changeTheme(theme, persist);
}

export function getCurrentTheme() {
  return THEME_NAMES.find((name) => document.body.classList.contains(THEME_CLASSES[name])) || DEFAULT_THEME;
}

// Binds the controls of the page's markup that this view owns.
export function bindThemeControls() {
  listen(THEME_RESTORED, (theme) => setTheme(theme, false));
  bindControls('#theme-select', 'change', (event, element) => setTheme(element.value));
}
