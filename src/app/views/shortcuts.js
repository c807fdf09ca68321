// The page's keyboard shortcuts (save, focus mode) and the focus mode they
// and its buttons toggle.
import { saveStateToStorage } from '../state/saving.js';
import { bindControls } from '../ui/controls.js';
import { activeCustomSelect } from '../ui/styled-list.js';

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
export function bindShortcutControls() {
  bindControls('[data-action="toggle-focus-mode"]', 'click', () => toggleFocusMode());
  bindControls('#focus-exit-control', 'click', () => toggleFocusMode());
  bindControls('#corkboard-focus-exit-control', 'click', () => toggleFocusMode());
}
