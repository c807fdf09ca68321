// The settings view (appearance, sync and macros tabs), the text macros and
// the reset of the open book to the sample manuscript.
import { TEXT_MACRO_ABBREVIATION_PATTERN, readTextMacroAbbreviation } from '../model/macros.js';
import { SAMPLE_MANUSCRIPT, UNTITLED_BOOK_TITLE } from '../model/model.js';
import { replaceOpenBookWithSample } from '../state/library-actions.js';
import { announce, listen, DRIVE_CHANGED, HOME_REQUESTED, MAIN_VIEW_CHANGING, MAIN_VIEW_REQUESTED, SETTINGS_REQUESTED } from '../state/page-events.js';
import { activeView, currentTheme, getSceneItems, manuscriptData, textMacros } from '../state/page-state.js';
import { findOpenBook } from '../state/saving.js';
import { putTextMacro, removeTextMacro } from '../state/settings-actions.js';
import { bindControls } from '../ui/controls.js';
import { showOnlyView } from '../ui/page-frame.js';
import { refreshCustomSelect } from '../ui/styled-list.js';
import { ICON_ACTION_CLASSES, createIconButton, initializeLucide } from '../ui/ui-icons.js';

const SETTINGS_CATEGORIES = Object.freeze(['appearance', 'sync', 'macros']);
const SETTINGS_TAB_SELECTED_CLASSES = Object.freeze(['border-indigo-600', 'text-indigo-600', 'dark:border-indigo-400', 'dark:text-indigo-400']);
const SETTINGS_TAB_PLAIN_CLASSES = Object.freeze(['border-transparent', 'text-gray-500', 'dark:text-zinc-400']);

export let settingsCategory = 'appearance';
let settingsReturnView = 'editor';
export let editingTextMacroIndex = null;

// Shows the settings on the given category (by default the one shown last).
export function openSettings(category = settingsCategory) {
  announce(MAIN_VIEW_CHANGING);
  settingsReturnView = activeView;
  document.body.classList.remove('home-page');
  document.body.classList.add('settings-page');
  showOnlyView('view-settings');
  const themeSelect = document.getElementById('theme-select');
  if (themeSelect) {
    themeSelect.value = currentTheme;
    refreshCustomSelect(themeSelect);
  }
  announce(DRIVE_CHANGED);
  setSettingsCategory(category);
  initializeLucide();
}

export function closeSettings() {
  document.body.classList.remove('settings-page');
  const view = document.getElementById('view-settings');
  if (view) view.classList.add('hidden');
  if (settingsReturnView === 'home') announce(HOME_REQUESTED);
  else announce(MAIN_VIEW_REQUESTED, settingsReturnView === 'corkboard' ? 'corkboard' : 'editor');
}

export function setSettingsCategory(category) {
  const chosen = SETTINGS_CATEGORIES.includes(category) ? category : 'appearance';
  settingsCategory = chosen;
  for (const name of SETTINGS_CATEGORIES) {
    const selected = name === chosen;
    const panel = document.getElementById(`settings-${name}-panel`);
    if (panel) panel.classList.toggle('hidden', !selected);
    const tab = document.getElementById(`settings-${name}-tab`);
    if (!tab) continue;
    tab.setAttribute('aria-selected', selected ? 'true' : 'false');
    SETTINGS_TAB_SELECTED_CLASSES.forEach((cls) => tab.classList.toggle(cls, selected));
    SETTINGS_TAB_PLAIN_CLASSES.forEach((cls) => tab.classList.toggle(cls, !selected));
  }
  if (chosen === 'macros') renderTextMacros();
}

// ---- Text macros -------------------------------------------------------------

function setTextMacroMessage(message) {
  const status = document.getElementById('macro-settings-message');
  if (status) status.textContent = message;
}

function createTextMacroRow(macro, index) {
  const row = document.createElement('li');
  row.className = 'macro-row flex items-start justify-between gap-3 px-4 py-3';
  const body = document.createElement('div');
  body.className = 'min-w-0 flex-1';
  const abbreviation = document.createElement('p');
  abbreviation.className = 'macro-abbreviation font-mono text-sm font-bold text-indigo-600 dark:text-indigo-400';
  abbreviation.textContent = `/${macro.abbreviation}`;
  const text = document.createElement('p');
  text.className = 'macro-text mt-1 whitespace-pre-wrap break-words text-sm text-gray-700 dark:text-zinc-300';
  text.textContent = macro.text;
  body.append(abbreviation, text);
  const actions = document.createElement('div');
  actions.className = 'flex shrink-0 items-center gap-1';
  actions.append(
    createIconButton('pencil', `Edit /${macro.abbreviation} macro`, ICON_ACTION_CLASSES, () => editTextMacro(index)),
    createIconButton('trash-2', `Delete /${macro.abbreviation} macro`, ICON_ACTION_CLASSES, () => deleteTextMacro(index))
  );
  row.append(body, actions);
  return row;
}

function renderTextMacros(message = '') {
  const list = document.getElementById('macro-settings-list');
  const status = document.getElementById('macro-settings-message');
  if (!list || !status) return;
  list.replaceChildren();
  if (textMacros.length === 0) {
    const empty = document.createElement('li');
    empty.className = 'px-4 py-3 text-sm text-gray-500 dark:text-zinc-400';
    empty.textContent = 'No writing macros yet.';
    list.appendChild(empty);
  } else {
    textMacros.forEach((macro, index) => list.appendChild(createTextMacroRow(macro, index)));
  }
  status.textContent = message;
  initializeLucide();
}

function addTextMacro(event) {
  event.preventDefault();
  const abbreviationField = document.getElementById('macro-abbreviation-input');
  const textField = document.getElementById('macro-text-input');
  if (!abbreviationField || !textField) return;
  const abbreviation = readTextMacroAbbreviation(abbreviationField.value);
  const text = textField.value.trim();
  if (!TEXT_MACRO_ABBREVIATION_PATTERN.test(abbreviation)) {
    setTextMacroMessage('Use letters, numbers, hyphens, or underscores in the abbreviation.');
    return;
  }
  if (!text) {
    setTextMacroMessage('Enter the text this macro should insert.');
    return;
  }
  const editing = editingTextMacroIndex !== null && editingTextMacroIndex < textMacros.length;
  if (textMacros.some((macro, index) => macro.abbreviation === abbreviation && !(editing && index === editingTextMacroIndex))) {
    setTextMacroMessage(`/${abbreviation} already exists.`);
    return;
  }
  putTextMacro({ abbreviation, text }, editing ? editingTextMacroIndex : null);
  resetTextMacroForm();
  renderTextMacros(`/${abbreviation} ${editing ? 'updated' : 'added'}.`);
  abbreviationField.focus();
}

function deleteTextMacro(index) {
  if (!Number.isInteger(index) || index < 0 || index >= textMacros.length) return;
  const removed = removeTextMacro(index);
  if (editingTextMacroIndex === index) resetTextMacroForm();
  else if (editingTextMacroIndex !== null && editingTextMacroIndex > index) editingTextMacroIndex -= 1;
  renderTextMacros(`/${removed.abbreviation} deleted.`);
}

function setTextMacroFormEditing(editing) {
  const submit = document.getElementById('macro-submit-button');
  if (submit) submit.textContent = editing ? 'Save changes' : 'Add macro';
  const cancel = document.getElementById('macro-cancel-edit-button');
  if (cancel) cancel.classList.toggle('hidden', !editing);
}

function editTextMacro(index) {
  const macro = textMacros[index];
  if (!macro) return;
  editingTextMacroIndex = index;
  const abbreviationField = document.getElementById('macro-abbreviation-input');
  const textField = document.getElementById('macro-text-input');
  if (abbreviationField) abbreviationField.value = macro.abbreviation;
  if (textField) textField.value = macro.text;
  setTextMacroFormEditing(true);
  if (abbreviationField) abbreviationField.focus();
}

function resetTextMacroForm() {
  editingTextMacroIndex = null;
  for (const id of ['macro-abbreviation-input', 'macro-text-input']) {
    const field = document.getElementById(id);
    if (field) field.value = '';
  }
  setTextMacroFormEditing(false);
}

function cancelTextMacroEdit() {
  resetTextMacroForm();
  renderTextMacros();
}

// ---- Sample manuscript -------------------------------------------------------

// The reset's question: what it replaces (the book by its title, its
// documents by their count), that it is saved at once and cannot be undone.
function describeSampleReset(book) {
  const title = manuscriptData.title || book.title || UNTITLED_BOOK_TITLE;
  const count = getSceneItems(manuscriptData.items).length;
  return `Reset manuscript to sample data? \u201c${title}\u201d and its ${count} ${count === 1 ? 'document' : 'documents'},`
    + ` characters, locations and notes will be replaced by the sample book \u201c${SAMPLE_MANUSCRIPT.title}\u201d and saved at once.`
    + ' This cannot be undone.';
}

// Replaces the open book's manuscript with the sample. With no book open
// there is nothing to replace, and a sample would never be stored.
export function resetToSampleData() {
  const book = findOpenBook();
  if (!book) return;
  if (!window.confirm(describeSampleReset(book))) return;
  replaceOpenBookWithSample();
}

// Binds the controls of the page's markup that this view owns.
export function bindSettingsControls() {
  listen(SETTINGS_REQUESTED, (category) => openSettings(category));
  bindControls('[data-action="open-settings"]', 'click', () => openSettings());
  bindControls('[data-action="reset-to-sample-data"]', 'click', () => resetToSampleData());
  bindControls('[data-action="close-settings"]', 'click', () => closeSettings());
  bindControls('#settings-appearance-tab', 'click', () => setSettingsCategory('appearance'));
  bindControls('#settings-sync-tab', 'click', () => setSettingsCategory('sync'));
  bindControls('#settings-macros-tab', 'click', () => setSettingsCategory('macros'));
  bindControls('#macro-settings-form', 'submit', (event) => addTextMacro(event));
  bindControls('#macro-cancel-edit-button', 'click', () => cancelTextMacroEdit());
}
