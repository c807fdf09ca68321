// The editor surface: selecting an item into the canvas, the body and title
// edits, the plain-text paste, the typing macros, the toolbar's formatting
// (the body-wide part in ui/body-formatting.js), the typography settings and
// the footer counts.
import { DEFAULT_TYPOGRAPHY, isPlainRecord } from '../model/model.js';
import { boundEditorStyleKeyValue, countWords, createCleanEditorFragment, getTransferredText, isEditorStyleKey } from '../model/text-content.js';
import { createBodyReader } from '../model/body-reading.js';
import { EDITOR_FONT_FAMILIES, EDITOR_FONT_SIZES } from '../model/typography.js';
import { editItem, noteBodyTyped, retitleItem, storeItemBody } from '../state/item-edits.js';
import { announce, listen, ITEMS_CHANGED, ITEM_EDITED, ITEM_SELECTED, ITEM_TARGET_CHANGED, PRIMARY_EDITOR_EDITED, PRIMARY_EDITOR_REPLACED, TYPOGRAPHY_RESTORED, WORKSPACE_EMPTIED } from '../state/page-events.js';
import { activeItemId, getActiveItem, typographySettings } from '../state/page-state.js';
import { addPendingEditStore } from '../state/saving.js';
import { drawBesideTyping } from '../state/typing-pace.js';
import { bindControls } from '../ui/controls.js';
import { forgetBodyFormattingHistory, formatWholeBody, hasBodyFormattingHistory, stepBodyFormattingHistory } from '../ui/body-formatting.js';
import { addEditorTextSaver, getEditorSelectionOffsets, getSelectionRangeInside, insertLinesAtSelection, insertLinesThroughEditing, isTextControl, primaryEditorInputHeld, restoreEditorSelection } from '../ui/editor-selection.js';
import { getBinderSearchText, getPrimaryEditor, getPrimaryTitleInput } from '../ui/page-frame.js';
import { refreshCustomSelect } from '../ui/styled-list.js';
import { handleWritingInput, handleWritingKeydown } from '../ui/writing-keys.js';

const EDITOR_LINE_HEIGHTS = Object.freeze([
  { value: '1.25', label: 'Tight' },
  { value: '1.5', label: 'Normal' },
  { value: '1.625', label: 'Relaxed' },
  { value: '2', label: 'Double' }
]);

const EDITABLE_ITEM_TYPES = new Set(['scene', 'reference']);
const EDITOR_ITEM_TYPES = new Set(['scene', 'folder', 'reference']);
const FOLDER_EDITOR_MESSAGE = 'Folders organize documents. Rename this folder in the Binder.';
const WORDS_PER_MINUTE = 200;

let activeEditorSurface = 'body';

// The selected item when it is a document, folder or reference item.
function getActiveEditorItem() {
  const item = getActiveItem();
  return item && EDITOR_ITEM_TYPES.has(item.type) ? item : null;
}

function isPrimaryEditorEditable() {
  const editor = getPrimaryEditor();
  return Boolean(editor) && editor.getAttribute('contenteditable') === 'true';
}

// ---- Typography -----------------------------------------------------------

function formatFontFamilyValue(name) {
  return `'${name}', sans-serif`;
}

// Gives the title field the default title typography and both editor bodies
// the body font and size, and sets the toolbar's font lists to match.
export function applyTypographySettings() {
  const title = getPrimaryTitleInput();
  if (title) {
    title.removeAttribute('style');
    Object.assign(title.style, {
      fontFamily: `'${DEFAULT_TYPOGRAPHY.titleFont}', serif`,
      fontSize: DEFAULT_TYPOGRAPHY.titleSize,
      fontWeight: DEFAULT_TYPOGRAPHY.titleWeight,
      lineHeight: '1.25'
    });
  }
  for (const id of ['primary-editor', 'secondary-editor']) {
    const body = document.getElementById(id);
    if (!body) continue;
    body.removeAttribute('style');
    Object.assign(body.style, {
      fontFamily: formatFontFamilyValue(typographySettings.bodyFont),
      fontSize: typographySettings.bodySize
    });
  }
  for (const [id, value] of [['toolbar-font-family', typographySettings.bodyFont], ['toolbar-font-size', typographySettings.bodySize]]) {
    const select = document.getElementById(id);
    if (!select) continue;
    select.value = value;
    refreshCustomSelect(select);
  }
}

// ---- Selecting an item ----------------------------------------------------

// Makes the item the selected one and loads it into the canvas, the
// inspector, the binder and the corkboard.

function loadItemIntoEditor(item) {
  storePendingBodyEdit();
  const title = getPrimaryTitleInput();
  const editor = getPrimaryEditor();
  announce(PRIMARY_EDITOR_REPLACED);
  forgetBodyFormattingHistory();
  if (item.type === 'folder') {
    if (title) title.value = '';
    if (editor) editor.replaceChildren();
    setPrimaryEditorEditable(false, false, FOLDER_EDITOR_MESSAGE);
    updateWordStats('');
    return;
  }
  setPrimaryEditorEditable(true);
  if (title) title.value = typeof item.title === 'string' ? item.title : '';
  if (editor) editor.replaceChildren(createCleanEditorFragment(item.content || ''));
  applyTypographySettings();
  applySavedBodyFormatting(item);
  applySavedTitleFormatting(item);
  updatePrimaryEditorCounts();
  // The toolbar shows the loaded document's formatting at once, before the
  // caret enters it.
  updateToolbarFormattingState();
}

function setPrimaryEditorEditable(isEditable, isEmptyBook = false, inactiveMessage = '') {
  const title = getPrimaryTitleInput();
  if (title) {
    title.disabled = !isEditable;
    title.placeholder = isEditable ? 'Item Title...' : (isEmptyBook ? 'Add a document or folder first' : 'Select an item');
  }
  // The split screen's second editor follows its own document instead.
  const body = getPrimaryEditor();
  if (body) {
    body.setAttribute('contenteditable', isEditable ? 'true' : 'false');
    body.setAttribute('aria-disabled', isEditable ? 'false' : 'true');
    body.classList.toggle('opacity-50', !isEditable);
    body.classList.toggle('cursor-not-allowed', !isEditable);
  }
  const message = document.getElementById('primary-editor-empty-message');
  if (message) {
    const text = isEditable ? '' : (inactiveMessage || (isEmptyBook ? 'Add a document or folder first to begin writing.' : ''));
    message.textContent = text;
    message.classList.toggle('hidden', !text);
  }
  document.querySelectorAll('[data-editor-command]').forEach((control) => {
    control.disabled = !isEditable;
    control.classList.toggle('opacity-40', !isEditable);
    control.classList.toggle('cursor-not-allowed', !isEditable);
    if (control.tagName === 'SELECT') refreshCustomSelect(control);
  });
}

// ---- Body and title edits -------------------------------------------------

// Storing the body (its whole markup) and counting its words walk the whole
// document, so while the author types they wait for a pause in the keys, not
// run on every key: a moment after the last key of a run they store every
// key typed. Whatever reads the document first stores it at once: a save
// (the autosave, at the latest a second into typing without a pause, and the
// close's included), another item or no item loaded into the body, the body
// losing the focus. So the counts follow the keys at least once a second.
const BODY_STORE_DELAY_MS = 250;
let pendingBodyStore = null;

export function onEditorContentChange() {
  if (primaryEditorInputHeld) return;
  const item = getActiveEditorItem();
  const editor = getPrimaryEditor();
  if (!item || !editor) return;
  announce(PRIMARY_EDITOR_EDITED, editor);
  if (pendingBodyStore && pendingBodyStore.item !== item) storePendingBodyEdit();
  if (pendingBodyStore) clearTimeout(pendingBodyStore.timer);
  pendingBodyStore = { item, timer: setTimeout(storePendingBodyEdit, BODY_STORE_DELAY_MS) };
  noteBodyTyped(item);
}

// Stores the body into the item it was typed in, and shows its counts.
function storePendingBodyEdit() {
  if (!pendingBodyStore) return;
  const { item, timer } = pendingBodyStore;
  pendingBodyStore = null;
  clearTimeout(timer);
  const editor = getPrimaryEditor();
  if (!editor) return;
  const body = primaryBodyReader(editor).read();
  const untitled = item.type === 'scene' && !String(item.title ?? '').trim();
  showWordStats(body);
  storeItemBody(item, body.html, body.words, body.quotedPieces);
  if (untitled) announce(ITEMS_CHANGED, getBinderSearchText());
}

// The main editor's body is read a paragraph at a time, each paragraph's
// reading kept until it changes (see body-reading.js).
let bodyReader = null;
function primaryBodyReader(editor) {
  if (bodyReader?.editor !== editor) bodyReader = { editor, reader: createBodyReader(editor) };
  return bodyReader.reader;
}

function updateActiveItemTitle(value) {
  const item = getActiveEditorItem();
  if (!item) return;
  retitleItem(item, value, { by: 'primary-editor' });
}

export function setActiveEditorSurface(surface) {
  activeEditorSurface = surface === 'title' ? 'title' : 'body';
  updateToolbarFormattingState();
}

// A selection change in the body shows the body's formatting in the
// toolbar, unless the toolbar already shows it: the caret moved (a key
// typed, a click) while what the state is read from stayed as it was.
// Reading the state again would make the engine work out the page's style
// on every key.
export function handlePrimaryEditorSelectionChange() {
  const editor = getPrimaryEditor();
  if (!editor || !getSelectionRangeInside(editor)) return;
  if (activeEditorSurface === 'body' && toolbarSourceUnchanged()) return;
  setActiveEditorSurface('body');
}

function handlePlainTextPaste(event, editorEl) {
  if (!event.clipboardData) return;
  event.preventDefault();
  const text = getTransferredText(event.clipboardData);
  const range = getSelectionRangeInside(editorEl);
  if (!range) return;
  const lines = text.split(/\r\n|\r|\n/);
  // An empty paste still replaces the selected content.
  const empty = lines.length === 1 && !lines[0];
  if (empty ? range.collapsed || document.execCommand('delete') : insertLinesThroughEditing(lines)) {
    if (!empty) onEditorContentChange();
    return;
  }
  insertLinesAtSelection(range, lines);
  onEditorContentChange();
}

// ---- Toolbar --------------------------------------------------------------

function execCmd(command) {
  if (!['bold', 'italic', 'underline'].includes(command)) return;
  if (!getActiveEditorItem() || !isPrimaryEditorEditable()) return;
  const editor = getPrimaryEditor();
  const range = getSelectionRangeInside(editor);
  if (!range || range.collapsed) return;
  editor.focus({ preventScroll: true });
  document.execCommand(command, false);
  onEditorContentChange();
  requestAnimationFrame(updateToolbarFormattingState);
}

function applyEditorFormattingValue(key, value) {
  if (activeEditorSurface === 'title') applyTitleFormatting({ [key]: value });
  else applyEditorBodyFormatting({ [key]: value });
}

function setEditorFontFamily(fontFamily) {
  applyEditorFormattingValue('fontFamily', formatFontFamilyValue(fontFamily));
}

export function setEditorFontSize(fontSize) {
  applyEditorFormattingValue('fontSize', fontSize);
}

export function setEditorLineHeight(lineHeight) {
  applyEditorFormattingValue('lineHeight', lineHeight);
}

export function setEditorAlignment(alignment) {
  applyEditorFormattingValue('textAlign', alignment);
}

function applyEditorBodyFormatting(overrides) {
  const item = getActiveItem();
  const editor = getPrimaryEditor();
  if (!item || !editor || !isPrimaryEditorEditable()) return;
  const offsets = getEditorSelectionOffsets(editor);
  formatWholeBody(editor, item, overrides);
  restoreEditorSelection(editor, offsets);
  onEditorContentChange();
  requestAnimationFrame(updateToolbarFormattingState);
}

// Takes back or brings again the newest body-wide change, then stores the
// body; answers whether there was one to take.
function stepBodyFormatting(redo) {
  if (!stepBodyFormattingHistory(getPrimaryEditor(), redo)) return false;
  onEditorContentChange();
  requestAnimationFrame(updateToolbarFormattingState);
  return true;
}

function readHistoryKey(event) {
  if ((!event.ctrlKey && !event.metaKey) || event.altKey || typeof event.key !== 'string') return null;
  const key = event.key.toLowerCase();
  if (key === 'z') return event.shiftKey ? 'redo' : 'undo';
  return key === 'y' && !event.shiftKey ? 'redo' : null;
}

// Undo and Redo keys anywhere but in another text field, while a body-wide
// change can be taken back or brought again.
function handleBodyFormattingHistoryKey(event) {
  if (!hasBodyFormattingHistory()) return;
  const step = readHistoryKey(event);
  if (!step) return;
  const target = event.target instanceof Element ? event.target : null;
  const editor = getPrimaryEditor();
  const elsewhere = target && target !== editor && (isTextControl(target) || target.isContentEditable) && !(editor && editor.contains(target));
  if (elsewhere) return;
  if (stepBodyFormatting(step === 'redo')) event.preventDefault();
}

// The body's Undo and Redo from the menu, and any other edit of the body.
function handleBodyBeforeInput(event) {
  if (!hasBodyFormattingHistory()) return;
  const history = event.inputType === 'historyUndo' || event.inputType === 'historyRedo';
  if (history && stepBodyFormatting(event.inputType === 'historyRedo')) {
    event.preventDefault();
    return;
  }
  forgetBodyFormattingHistory();
}

function applyTitleFormatting(formatting, item = getActiveItem()) {
  if (!item || !EDITABLE_ITEM_TYPES.has(item.type)) return;
  editItem(item, { titleFormatting: { ...(isPlainRecord(item.titleFormatting) ? item.titleFormatting : {}), ...formatting } });
  const title = getPrimaryTitleInput();
  if (title) Object.assign(title.style, formatting);
  updateToolbarFormattingState();
}

// Stored formatting records are applied only for the formatting properties
// the editor writes: a stored book can never position or cover anything.
// Sizes, line heights and colours are kept within the editor's own bounds.
function applySavedFormatting(element, formatting) {
  if (!element || !isPlainRecord(formatting)) return;
  for (const [key, value] of Object.entries(formatting)) {
    if (typeof value !== 'string' || !isEditorStyleKey(key)) continue;
    const bounded = boundEditorStyleKeyValue(key, value);
    if (bounded) element.style[key] = bounded;
  }
}

function applySavedBodyFormatting(item) {
  applySavedFormatting(getPrimaryEditor(), item.bodyFormatting);
}

function applySavedTitleFormatting(item) {
  applySavedFormatting(getPrimaryTitleInput(), item.titleFormatting);
}

// The toolbar follows the caret on every key: a control already showing its
// state is left untouched, so the toolbar is not laid out and drawn again.
function setToolbarButtonActive(id, isActive) {
  const button = document.getElementById(id);
  if (!button || button.classList.contains('is-active') === isActive) return;
  button.classList.toggle('is-active', isActive);
  if (isActive) button.setAttribute('aria-pressed', 'true');
  else button.removeAttribute('aria-pressed');
}

function setSelectValueIfFound(id, value) {
  const select = document.getElementById(id);
  if (!select || value === null || select.value === value) return;
  select.value = value;
  refreshCustomSelect(select);
}

// The font list option whose name occurs in a computed family, longer option
// names first (so "Roboto Slab" wins over "Roboto").
function matchFontFamilyOption(computedFamily) {
  const family = computedFamily.replace(/["']/g, '').toLowerCase();
  const byLength = [...EDITOR_FONT_FAMILIES].sort((a, b) => b.length - a.length);
  return byLength.find((name) => family.includes(name.toLowerCase())) || null;
}

function matchFontSizeOption(computedSize) {
  const size = `${Math.round(parseFloat(computedSize))}px`;
  return EDITOR_FONT_SIZES.includes(size) ? size : null;
}

function matchLineHeightOption(computedLineHeight, computedSize) {
  const ratio = parseFloat(computedLineHeight) / parseFloat(computedSize);
  if (!Number.isFinite(ratio)) return null;
  const option = EDITOR_LINE_HEIGHTS.find(({ value }) => Math.abs(Number(value) - ratio) <= 0.03);
  return option ? option.value : null;
}

// What the toolbar's state was last read from: the surface, the item, the
// element whose style it shows and what decides that style (the element's
// own attributes, the editor's, and the window's width, on which the narrow
// layout's sizes depend), or null before the first reading.
let toolbarSource = null;

function readToolbarSource(surface, item, element, editor) {
  return [surface, item, element, element.getAttribute('style'), element.className,
    editor?.getAttribute('style') ?? null, editor?.className ?? null, window.innerWidth];
}

function toolbarSourceUnchanged() {
  const editor = getPrimaryEditor();
  const element = editor && (editor.firstElementChild || editor);
  if (!toolbarSource || !element) return false;
  const now = readToolbarSource(activeEditorSurface, getActiveItem(), element, editor);
  return now.every((value, index) => value === toolbarSource[index]);
}

function updateToolbarFormattingState() {
  const title = getPrimaryTitleInput();
  const editor = getPrimaryEditor();
  const item = getActiveItem();
  const titleActive = activeEditorSurface === 'title' && Boolean(title) && !title.disabled
    && Boolean(item) && EDITABLE_ITEM_TYPES.has(item.type);
  const element = titleActive ? title : (editor && (editor.firstElementChild || editor));
  toolbarSource = null;
  if (!element) return;
  if (!titleActive) toolbarSource = readToolbarSource('body', item, element, editor);
  const style = getComputedStyle(element);
  const align = style.textAlign;
  setToolbarButtonActive('toolbar-bold', Number(style.fontWeight) >= 600);
  setToolbarButtonActive('toolbar-italic', style.fontStyle === 'italic');
  setToolbarButtonActive('toolbar-underline', style.textDecorationLine.includes('underline'));
  const shownAlign = titleActive
    ? ({ left: 'left', start: 'left', center: 'center', justify: 'justify' }[align] || '')
    : (align === 'center' || align === 'justify' ? align : 'left');
  setToolbarButtonActive('toolbar-align-left', shownAlign === 'left');
  setToolbarButtonActive('toolbar-align-center', shownAlign === 'center');
  setToolbarButtonActive('toolbar-align-justify', shownAlign === 'justify');
  setSelectValueIfFound('toolbar-font-family', matchFontFamilyOption(style.fontFamily));
  setSelectValueIfFound('toolbar-font-size', matchFontSizeOption(style.fontSize));
  setSelectValueIfFound('toolbar-line-height', matchLineHeightOption(style.lineHeight, style.fontSize));
}

// ---- Counts ---------------------------------------------------------------

// Shows the counts of the body's displayed text; answers the word count.
function updatePrimaryEditorCounts() {
  const editor = getPrimaryEditor();
  return showWordStats(editor ? primaryBodyReader(editor).counts() : { words: 0, chars: 0 });
}

// The counts of a displayed text. The text is what the reader sees, so a
// "<" or ">" in it is prose and counts like any other character.
export function updateWordStats(text) {
  const plain = String(text ?? '').trim();
  return showWordStats({ words: countWords(plain), chars: plain.length });
}

// Shows a text's counts ({ words, chars }); answers the word count.
function showWordStats({ words, chars }) {
  const shown = [
    ['editor-word-count', `${words} words`],
    ['editor-char-count', `${chars} chars`],
    ['editor-read-time', `${Math.ceil(words / WORDS_PER_MINUTE)} min read`]
  ];
  drawBesideTyping('editor-counts', () => {
    for (const [id, value] of shown) {
      const element = document.getElementById(id);
      if (element && element.textContent !== value) element.textContent = value;
    }
    updateTargetWordCountStatus(words);
  });
  return words;
}

function updateTargetWordCountStatus(wordCount) {
  const item = getActiveItem();
  const target = Number(item && item.targetWords);
  const hasTarget = Number.isFinite(target) && target > 0;
  const reached = document.getElementById('target-word-count-reached');
  const notReached = document.getElementById('target-word-count-not-reached');
  if (reached) reached.classList.toggle('hidden', !hasTarget || wordCount < target);
  if (notReached) notReached.classList.toggle('hidden', !hasTarget || wordCount >= target);
}

// Binds the controls of the page's markup that this view owns.
export function bindEditorControls() {
  document.addEventListener('keydown', handleBodyFormattingHistoryKey, true);
  document.addEventListener('keydown', handleFormattingShortcut);
  listen(TYPOGRAPHY_RESTORED, () => applyTypographySettings());
  listen(ITEM_SELECTED, ({ item }) => {
    // Whatever is on the canvas belongs to no item now: typing there would
    // be dropped, so it takes no input.
    if (!item) setPrimaryEditorEditable(false);
    else loadItemIntoEditor(item);
  });
  listen(WORKSPACE_EMPTIED, clearPrimaryEditor);
  listen(ITEM_EDITED, ({ item, by }) => {
    if (by === 'secondary-editor' && item.id === activeItemId) showSecondaryEditInPrimary(item);
  });
  listen(ITEM_TARGET_CHANGED, () => updatePrimaryEditorCounts());
  addEditorTextSaver((field) => field.id === 'primary-editor' && (onEditorContentChange(), true));
  addPendingEditStore(storePendingBodyEdit);
  bindControls('#toolbar-bold', 'mousedown', (event) => event.preventDefault());
  bindControls('#toolbar-bold', 'click', () => execCmd('bold'));
  bindControls('#toolbar-italic', 'mousedown', (event) => event.preventDefault());
  bindControls('#toolbar-italic', 'click', () => execCmd('italic'));
  bindControls('#toolbar-underline', 'mousedown', (event) => event.preventDefault());
  bindControls('#toolbar-underline', 'click', () => execCmd('underline'));
  bindControls('#toolbar-align-left', 'mousedown', (event) => event.preventDefault());
  bindControls('#toolbar-align-left', 'click', () => setEditorAlignment('left'));
  bindControls('#toolbar-align-center', 'mousedown', (event) => event.preventDefault());
  bindControls('#toolbar-align-center', 'click', () => setEditorAlignment('center'));
  bindControls('#toolbar-align-justify', 'mousedown', (event) => event.preventDefault());
  bindControls('#toolbar-align-justify', 'click', () => setEditorAlignment('justify'));
  bindControls('#toolbar-font-family', 'change', (event, element) => setEditorFontFamily(element.value));
  bindControls('#toolbar-font-size', 'change', (event, element) => setEditorFontSize(element.value));
  bindControls('#toolbar-line-height', 'change', (event, element) => setEditorLineHeight(element.value));
  bindControls('#primary-title-input', 'input', (event, element) => updateActiveItemTitle(element.value));
  bindControls('#primary-title-input', 'focus', () => setActiveEditorSurface('title'));
  bindControls('#primary-editor', 'input', (event, element) => {
    onEditorContentChange();
    handleWritingInput(element);
  });
  bindControls('#primary-editor', 'paste', (event, element) => handlePlainTextPaste(event, element));
  bindControls('#primary-editor', 'beforeinput', (event) => handleBodyBeforeInput(event));
  bindControls('#primary-editor', 'focus', () => setActiveEditorSurface('body'));
  bindControls('#primary-editor', 'blur', () => storePendingBodyEdit());
  bindControls('#primary-editor', 'keydown', handleWritingKeydown);
  bindControls('#secondary-editor', 'keydown', handleWritingKeydown);
}

// The workspace of a book with no items: an empty canvas that takes no input.
function clearPrimaryEditor() {
  storePendingBodyEdit();
  const title = getPrimaryTitleInput();
  if (title) title.value = '';
  const editor = getPrimaryEditor();
  if (editor) editor.replaceChildren();
  announce(PRIMARY_EDITOR_REPLACED);
  setPrimaryEditorEditable(false, true);
  updateWordStats('');
}

// The second editor changed the document open here too: show its text.
function showSecondaryEditInPrimary(item) {
  const primary = getPrimaryEditor();
  if (primary) primary.replaceChildren(createCleanEditorFragment(item.content));
  announce(PRIMARY_EDITOR_REPLACED);
  updatePrimaryEditorCounts();
}

// Ctrl/Meta with these keys formats a selection in the main editor.
const EDITOR_SHORTCUT_COMMANDS = Object.freeze({ b: 'bold', i: 'italic', u: 'underline' });

function isInsidePrimaryEditor(target) {
  const editor = document.getElementById('primary-editor');
  return Boolean(editor) && target instanceof Node && editor.contains(target);
}

function handleFormattingShortcut(event) {
  if (!event.ctrlKey && !event.metaKey) return;
  const key = typeof event.key === 'string' ? event.key : '';
  const command = EDITOR_SHORTCUT_COMMANDS[key.toLowerCase()];
  if (!command) return;
  if (isInsidePrimaryEditor(event.target)) {
    event.preventDefault();
    execCmd(command);
  } else if (event.target instanceof HTMLElement && event.target.isContentEditable) {
    // Elsewhere the keys format nothing, though the engine's own key
    // bindings (WebKitGTK's) would format any editable element.
    event.preventDefault();
  }
}
