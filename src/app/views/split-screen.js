// The split screen: a second editor beside the main one, on a document of the
// open book chosen from a list. Its text is stored like the main editor's,
// and the two never hold different text for the same document.
import { createCleanEditorFragment, getCleanEditorHtml, getTransferredText } from '../model/text-content.js';
import { editItem } from '../state/item-edits.js';
import { announce, listen, BINDER_DRAWN, ITEMS_CHANGED, ITEM_EDITED, MAIN_VIEW_REQUESTED } from '../state/page-events.js';
import { activeView, findItemById, getSceneItems, manuscriptData } from '../state/page-state.js';
import { bindControls } from '../ui/controls.js';
import { addEditorTextSaver, getSelectionRangeInside, insertLinesAtSelection } from '../ui/editor-selection.js';
import { getBinderSearchText } from '../ui/page-frame.js';
import { refreshCustomSelect } from '../ui/styled-list.js';
import { initializeLucide } from '../ui/ui-icons.js';
import { handleWritingInput } from '../ui/writing-keys.js';

const SPLIT_CONTROL_IDS = Object.freeze(['btn-split-screen', 'focus-split-control']);
// The pressed look of the split controls, written whole: a light accent tint
// and accent text. The plain look's text colours give way to it.
const SPLIT_CONTROL_PRESSED_CLASSES = Object.freeze(['bg-indigo-50', 'text-indigo-600', 'dark:bg-indigo-950', 'dark:text-indigo-400']);
const SPLIT_CONTROL_PLAIN_CLASSES = Object.freeze(['text-gray-600', 'dark:text-zinc-400']);
const SECONDARY_PLACEHOLDER_TITLE = 'Select a document';
// The split screen needs this much width; the style rules hide its controls
// below it, and it closes in a window narrower than that.
const SPLIT_SCREEN_MINIMUM_WIDTH = 1100;
const SECONDARY_READ_ONLY_CLASSES = Object.freeze(['opacity-50', 'cursor-not-allowed']);

export let isSplitScreen = false;
let secondaryItemId = null;
// The manuscript the second editor's document belongs to: when the open book
// changes (another book, a copy with the same item ids, a restore, a reset),
// the second editor must not write into the new one.
let secondaryManuscript = null;

const getSecondaryEditor = () => document.getElementById('secondary-editor');

// The document shown in the second editor, when it still exists in the book
// it was chosen from.
function getSecondaryItem() {
  if (!secondaryItemId || secondaryManuscript !== manuscriptData) return null;
  const item = findItemById(secondaryItemId);
  return item && item.type === 'scene' ? item : null;
}

function setSecondaryEditorEditable(editable) {
  const editor = getSecondaryEditor();
  if (!editor) return;
  editor.setAttribute('contenteditable', editable ? 'true' : 'false');
  editor.setAttribute('aria-disabled', editable ? 'false' : 'true');
  SECONDARY_READ_ONLY_CLASSES.forEach((name) => editor.classList.toggle(name, !editable));
}

function setSplitControlsPressed(pressed) {
  for (const id of SPLIT_CONTROL_IDS) {
    const control = document.getElementById(id);
    if (!control) continue;
    SPLIT_CONTROL_PRESSED_CLASSES.forEach((name) => control.classList.toggle(name, pressed));
    SPLIT_CONTROL_PLAIN_CLASSES.forEach((name) => control.classList.toggle(name, !pressed));
    control.setAttribute('aria-pressed', pressed ? 'true' : 'false');
  }
}

// Shows an item in the second editor, or the empty, read-only placeholder
// when there is none.
function showSecondaryItem(item) {
  const title = document.getElementById('secondary-title');
  const editor = getSecondaryEditor();
  if (title) title.textContent = item ? String(item.title ?? '') : SECONDARY_PLACEHOLDER_TITLE;
  if (editor) editor.replaceChildren(item ? createCleanEditorFragment(item.content || '') : '');
  setSecondaryEditorEditable(Boolean(item));
}

export function toggleSplitScreen() {
  isSplitScreen = !isSplitScreen;
  const container = document.getElementById('secondary-editor-container');
  if (container) {
    container.classList.toggle('hidden', !isSplitScreen);
    container.classList.toggle('flex', isSplitScreen);
  }
  setSplitControlsPressed(isSplitScreen);
  if (!isSplitScreen) return;
  // The pane lives in the editor view.
  if (activeView === 'corkboard') announce(MAIN_VIEW_REQUESTED, 'editor');
  populateSecondaryDropdown();
  // Reopening shows the stored text, whatever was typed elsewhere meanwhile.
  showSecondaryItem(getSecondaryItem());
  initializeLucide();
}

function populateSecondaryDropdown() {
  const select = document.getElementById('secondary-scene-select');
  if (!select) return;
  const placeholder = document.createElement('option');
  placeholder.value = '';
  placeholder.textContent = 'Select document to compare...';
  const options = [placeholder];
  for (const scene of getSceneItems()) {
    const option = document.createElement('option');
    option.value = scene.id;
    option.textContent = String(scene.title ?? '');
    options.push(option);
  }
  select.replaceChildren(...options);
  const current = getSecondaryItem();
  select.value = current ? current.id : '';
  refreshCustomSelect(select);
}

function loadSecondaryScene(id) {
  secondaryItemId = id;
  secondaryManuscript = manuscriptData;
  showSecondaryItem(getSecondaryItem());
}

// Stores what is typed in the second editor; the main editor follows when it
// shows the same document.
export function onSecondaryContentChange() {
  const item = getSecondaryItem();
  const editor = getSecondaryEditor();
  if (!item || !editor) return;
  editItem(item, { content: getCleanEditorHtml(editor) }, { by: 'secondary-editor' });
  if (!String(item.title ?? '').trim()) announce(ITEMS_CHANGED, getBinderSearchText());
}

// Pasting into the second editor inserts plain text, as in the main editor,
// so no foreign markup is stored with the document.
function handleSecondaryPaste(event) {
  const editor = getSecondaryEditor();
  if (!event.clipboardData || !editor) return;
  event.preventDefault();
  const range = getSelectionRangeInside(editor);
  if (!range || !getSecondaryItem()) return;
  insertLinesAtSelection(range, getTransferredText(event.clipboardData).split(/\r\n|\r|\n/));
  onSecondaryContentChange();
}

// Called after the main editor or a card changed a document: the second
// editor shows the document's new text and title when it is the same one.
function refreshSecondaryEditorFromItem(item) {
  if (!item || getSecondaryItem() !== item) return;
  const title = document.getElementById('secondary-title');
  if (title) title.textContent = String(item.title ?? '');
  const editor = getSecondaryEditor();
  if (editor && document.activeElement !== editor) editor.replaceChildren(createCleanEditorFragment(item.content || ''));
}

// Called whenever the binder is redrawn: when the open book is no longer the
// one the second editor's document came from, or that document is gone, the
// second editor is emptied and its list filled from the open book.
function syncSecondaryEditorWithBook() {
  if (!secondaryItemId && secondaryManuscript === manuscriptData) return;
  if (getSecondaryItem()) return;
  secondaryItemId = null;
  secondaryManuscript = manuscriptData;
  showSecondaryItem(null);
  if (isSplitScreen) populateSecondaryDropdown();
  else {
    const select = document.getElementById('secondary-scene-select');
    if (select) {
      select.value = '';
      refreshCustomSelect(select);
    }
  }
}

// Binds the controls of the page's markup that this view owns.
export function bindSplitScreenControls() {
  window.addEventListener('resize', () => {
    if (isSplitScreen && window.innerWidth < SPLIT_SCREEN_MINIMUM_WIDTH) toggleSplitScreen();
  });
  listen(BINDER_DRAWN, syncSecondaryEditorWithBook);
  listen(ITEM_EDITED, ({ item, by }) => {
    if (by !== 'secondary-editor') refreshSecondaryEditorFromItem(item);
  });
  addEditorTextSaver((field) => field.id === 'secondary-editor' && (onSecondaryContentChange(), true));
  bindControls('#btn-split-screen', 'click', () => toggleSplitScreen());
  bindControls('#focus-split-control', 'click', () => toggleSplitScreen());
  bindControls('#secondary-scene-select', 'change', (event, element) => loadSecondaryScene(element.value));
  bindControls('[data-action="toggle-split-screen"]', 'click', () => toggleSplitScreen());
  bindControls('#secondary-editor', 'input', (event, element) => {
    onSecondaryContentChange();
    handleWritingInput(element);
  });
  bindControls('#secondary-editor', 'paste', (event) => handleSecondaryPaste(event));
}
