// Themes, focus mode and the keyboard shortcuts.
import { DEFAULT_THEME } from '../model/model.js';
import { listen, THEME_RESTORED } from '../state/page-events.js';
import { setCurrentTheme } from '../state/page-state.js';
import { saveSettingsChange, saveStateToStorage } from '../state/saving.js';
import { bindControls } from '../ui/controls.js';
import { activeCustomSelect, refreshCustomSelect } from '../ui/ui-icons.js';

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
  setCurrentTheme(theme);
  document.documentElement.classList.toggle('dark', DARK_THEMES.has(theme));
  if (typeof rememberFirstPaintTheme === 'function') rememberFirstPaintTheme(theme, DARK_THEMES.has(theme));
  const select = document.getElementById('theme-select');
  if (select) {
    select.value = theme;
    refreshCustomSelect(select);
  }
  if (persist) saveSettingsChange();
}

export function getCurrentTheme() {
  return THEME_NAMES.find((name) => document.body.classList.contains(THEME_CLASSES[name])) || DEFAULT_THEME;
}

export function toggleFocusMode() {
  document.body.classList.toggle('focus-mode');
}

// Something on screen that Escape closes first: a styled list, a modal, a
// dialog or the suggestion list.
function hasEscapeTarget() {
  if (typeof activeCustomSelect !== 'undefined' && activeCustomSelect) return true;
  if (document.querySelector('dialog[open], [role="dialog"][aria-modal="true"]:not(.hidden)')) return true;
  const overlay = document.getElementById('character-mention-overlay');
  return Boolean(overlay) && overlay.classList.contains('is-open');
}

// Escape leaves focus mode unless it closes something else first. Runs
// before the page's other key handlers, while what they close is still open.
function leaveFocusModeOnEscape(event) {
  if (event.key !== 'Escape' || event.defaultPrevented) return;
  if (!document.body.classList.contains('focus-mode') || hasEscapeTarget()) return;
  toggleFocusMode();
}

function handleKeyboardShortcut(event) {
  if (!event.ctrlKey && !event.metaKey) return;
  const key = typeof event.key === 'string' ? event.key : '';
  if (key === 's') {
    event.preventDefault();
    saveStateToStorage();
  } else if (event.shiftKey && key.toLowerCase() === 'f') {
    event.preventDefault();
    toggleFocusMode();
  }
}

export function setupKeyboardShortcuts() {
  document.addEventListener('keydown', handleKeyboardShortcut);
  document.addEventListener('keydown', leaveFocusModeOnEscape, true);
}

// Binds the controls of the page's markup that this view owns.
export function bindThemeControls() {
  listen(THEME_RESTORED, (theme) => setTheme(theme, false));
  bindControls('[data-action="toggle-focus-mode"]', 'click', () => toggleFocusMode());
  bindControls('#theme-select', 'change', (event, element) => setTheme(element.value));
  bindControls('#focus-exit-control', 'click', () => toggleFocusMode());
  bindControls('#corkboard-focus-exit-control', 'click', () => toggleFocusMode());
}
