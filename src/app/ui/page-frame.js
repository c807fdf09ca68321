// The page frame that several views share: which main view is shown, the
// home button, and the editor, title and binder-filter fields by id.

const MAIN_VIEW_IDS = Object.freeze(['view-home', 'view-settings', 'view-editor', 'view-corkboard']);

const HOME_BUTTON_PRESSED_CLASSES = Object.freeze(['bg-indigo-50', 'text-indigo-600', 'dark:bg-indigo-950', 'dark:text-indigo-400']);

export function showOnlyView(viewId) {
  for (const id of MAIN_VIEW_IDS) {
    const view = document.getElementById(id);
    if (view) view.classList.toggle('hidden', id !== viewId);
  }
}

export function setHomeButtonState(isActive) {
  const button = document.getElementById('btn-home');
  if (!button) return;
  button.setAttribute('aria-pressed', isActive ? 'true' : 'false');
  for (const name of HOME_BUTTON_PRESSED_CLASSES) button.classList.toggle(name, isActive);
}

export const getPrimaryEditor = () => document.getElementById('primary-editor');

export const getPrimaryTitleInput = () => document.getElementById('primary-title-input');

export function getBinderSearchText() {
  const search = document.getElementById('binder-search');
  return search ? search.value : '';
}
