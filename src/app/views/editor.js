// The editor surface: selecting an item into the canvas, the body and title
// edits, the plain-text paste, the typing macros, the toolbar's formatting,
// the typography settings and the footer counts.
import { DEFAULT_TYPOGRAPHY, isPlainRecord, markDocumentEdited } from '../model/model.js';
import { countWords, createCleanEditorFragment, getCleanEditorHtml, getNodeDisplayedText, isEditorStyleKey } from '../model/text-content.js';
import { activeItemId, activeView, findItemById, setActiveItemId, typographySettings } from '../state/page-state.js';
import { scheduleAutosave } from '../state/saving.js';
import { bindControls } from '../ui/controls.js';
import { createRangeFromOffsets, getEditorSelectionOffsets, getSelectionRangeInside, getTextBeforeSelection, isTextControl, persistEditorText, placeCaretAfter, restoreEditorSelection, selectRange } from '../ui/editor-selection.js';
import { refreshCustomSelect } from '../ui/ui-icons.js';
import { expandBinderAncestors, findReferenceRoot, rememberDocumentWordCount, renderBinderTree, revealActiveBinderItem } from './binder.js';
import { renderCorkboard, switchMainView, updateCorkboardAvailability } from './corkboard.js';
import { setInspectorFieldsEnabled, updateInspectorUI } from './item-fields.js';
import { handleCharacterMentionKeydown, updateCharacterMention } from './mentions.js';
import { refreshSecondaryEditorFromItem } from './split-screen.js';
import { resetWritingCheckForNewContent, settleWritingCheckAfterEdit } from './writing-check.js';

const SYSTEM_FONT_FAMILIES = Object.freeze(['system-ui', 'Arial', 'Georgia', 'Times New Roman', 'Courier New']);
const WEB_FONT_FAMILIES = Object.freeze([
  'Borel', 'Carter One', 'Caveat', 'Charm', 'Cormorant SC', 'Courier Prime', 'Google Sans Flex',
  'Google Sans', 'Great Vibes', 'Inter', 'Lato', 'Lexend Giga', 'Liu Jian Mao Cao', 'Lobster Two',
  'Merriweather', 'Montserrat', 'Open Sans', 'Orelega One', 'Playfair Display', 'Poppins',
  'Red Hat Text', 'Roboto Slab', 'Roboto', 'Ruwudu', 'Satisfy', 'Shadows Into Light', 'Spectral',
  'Vollkorn SC', 'Zen Antique Soft', 'Zeyada'
]);
export const EDITOR_FONT_FAMILIES = Object.freeze([...SYSTEM_FONT_FAMILIES, ...WEB_FONT_FAMILIES]);
const EDITOR_FONT_SIZES = Object.freeze(['12px', '14px', '16px', '18px', '20px', '24px', '28px', '32px']);
const EDITOR_LINE_HEIGHTS = Object.freeze([
  { value: '1.25', label: 'Tight' },
  { value: '1.5', label: 'Normal' },
  { value: '1.625', label: 'Relaxed' },
  { value: '2', label: 'Double' }
]);

// Trigger → replacement, in table order.
const TYPING_MACROS = Object.freeze({
  '--': '\u2014',
  '...': '\u2026',
  '->': '\u2192',
  '<-': '\u2190',
  '!=': '\u2260'
});
// Tried longest first, table order among equal lengths.
const TYPING_MACRO_TRIGGERS = Object.freeze(Object.keys(TYPING_MACROS)
  .map((trigger, index) => ({ trigger, index }))
  .sort((a, b) => b.trigger.length - a.trigger.length || a.index - b.index)
  .map(({ trigger }) => trigger));
const TYPING_MACRO_DELIMITERS = new Set([' ', 'Tab', 'Enter']);

const EDITABLE_ITEM_TYPES = new Set(['scene', 'reference']);
const EDITOR_ITEM_TYPES = new Set(['scene', 'folder', 'reference']);
// Top-level body nodes that carry the body-wide formatting themselves.
const BODY_BLOCK_NAMES = new Set(['DIV', 'P', 'UL', 'OL', 'BLOCKQUOTE']);
const BODY_FORMATTING_KEYS = Object.freeze(['fontFamily', 'fontSize', 'fontWeight', 'fontStyle', 'textDecoration', 'lineHeight', 'textAlign']);
const FOLDER_EDITOR_MESSAGE = 'Folders organize documents. Rename this folder in the Binder.';
const WORDS_PER_MINUTE = 200;

let activeEditorSurface = 'body';
// True while a multi-step insertion runs: its steps' input events are not
// stored one by one.
let primaryEditorInputHeld = false;

export const getPrimaryEditor = () => document.getElementById('primary-editor');
export const getPrimaryTitleInput = () => document.getElementById('primary-title-input');

export function getActiveItem() {
  return activeItemId === null ? null : findItemById(activeItemId);
}

// The selected item when it is a document, folder or reference item.
function getActiveEditorItem() {
  const item = getActiveItem();
  return item && EDITOR_ITEM_TYPES.has(item.type) ? item : null;
}

function isPrimaryEditorEditable() {
  const editor = getPrimaryEditor();
  return Boolean(editor) && editor.getAttribute('contenteditable') === 'true';
}

export function refreshCorkboardIfShown() {
  if (activeView === 'corkboard' && typeof renderCorkboard === 'function') renderCorkboard();
}

function updateCorkboardButton() {
  if (typeof updateCorkboardAvailability === 'function') updateCorkboardAvailability();
}

export function getBinderSearchText() {
  const search = document.getElementById('binder-search');
  return search ? search.value : '';
}

// ---- Typography -----------------------------------------------------------

export function normalizeTypographySettings(settings = {}) {
  const stored = isPlainRecord(settings) ? settings : {};
  return {
    ...DEFAULT_TYPOGRAPHY,
    bodyFont: EDITOR_FONT_FAMILIES.includes(stored.bodyFont) ? stored.bodyFont : DEFAULT_TYPOGRAPHY.bodyFont,
    bodySize: EDITOR_FONT_SIZES.includes(stored.bodySize) ? stored.bodySize : DEFAULT_TYPOGRAPHY.bodySize
  };
}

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
export function selectItem(id, { refreshCorkboard = true } = {}) {
  setActiveItemId(id);
  const item = findItemById(id);
  if (!item) {
    // Whatever is on the canvas and in the inspector belongs to no item now:
    // typing there would be dropped, so neither takes input.
    setPrimaryEditorEditable(false);
    setInspectorFieldsEnabled(false);
    return;
  }
  if (findReferenceRoot(id) && activeView === 'corkboard' && typeof switchMainView === 'function') {
    switchMainView('editor');
  }
  updateCorkboardButton();
  expandBinderAncestors(id);
  renderBinderTree();
  revealActiveBinderItem();
  loadItemIntoEditor(item);
  updateInspectorUI(item);
  if (refreshCorkboard) refreshCorkboardIfShown();
}

function loadItemIntoEditor(item) {
  const title = getPrimaryTitleInput();
  const editor = getPrimaryEditor();
  resetWritingCheckForNewContent();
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

export function setPrimaryEditorEditable(isEditable, isEmptyBook = false, inactiveMessage = '') {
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

export function clearInspectorForEmptyBook() {
  const badge = document.getElementById('inspector-type');
  if (badge) badge.textContent = 'Book';
  const status = document.getElementById('inspector-status');
  if (status) {
    status.value = 'To Do';
    refreshCustomSelect(status);
  }
  for (const id of ['inspector-target-words', 'inspector-synopsis', 'inspector-notes']) {
    const field = document.getElementById(id);
    if (field) field.value = '';
  }
  setInspectorFieldsEnabled(false);
}

// ---- Body and title edits -------------------------------------------------

export function onEditorContentChange() {
  if (primaryEditorInputHeld) return;
  const item = getActiveEditorItem();
  const editor = getPrimaryEditor();
  if (!item || !editor) return;
  settleWritingCheckAfterEdit(editor);
  item.content = getCleanEditorHtml(editor);
  if (item.type === 'scene' && !String(item.title ?? '').trim()) renderBinderTree(getBinderSearchText());
  markDocumentEdited(item);
  rememberDocumentWordCount(item, updatePrimaryEditorCounts());
  scheduleAutosave();
  if (typeof refreshSecondaryEditorFromItem === 'function') refreshSecondaryEditorFromItem(item);
}

function updateActiveItemTitle(value) {
  const item = getActiveEditorItem();
  if (!item) return;
  item.title = value;
  markDocumentEdited(item);
  scheduleAutosave();
  renderBinderTree();
  if (typeof refreshSecondaryEditorFromItem === 'function') refreshSecondaryEditorFromItem(item);
}

export function setActiveEditorSurface(surface) {
  activeEditorSurface = surface === 'title' ? 'title' : 'body';
  updateToolbarFormattingState();
}

export function handlePrimaryEditorSelectionChange() {
  const editor = getPrimaryEditor();
  if (editor && getSelectionRangeInside(editor)) setActiveEditorSurface('body');
}

// Inserts lines of text at the selection, a line break between consecutive
// lines, and puts the caret after the last piece.
export function insertLinesAtSelection(range, lines) {
  range.deleteContents();
  const fragment = document.createDocumentFragment();
  lines.forEach((line, index) => {
    if (index > 0) fragment.appendChild(document.createElement('br'));
    if (line) fragment.appendChild(document.createTextNode(line));
  });
  const last = fragment.lastChild;
  if (!last) return;
  range.insertNode(fragment);
  keepTrailingLineBreakVisible(last);
  placeCaretAfter(last);
}

// A line break that ends its block shows no new line on its own; a second
// one holds the empty line open, as the browser's own line break does.
function keepTrailingLineBreakVisible(node) {
  if (node.nodeName !== 'BR') return;
  let next = node.nextSibling;
  while (next && next.nodeType === Node.TEXT_NODE && !next.data) next = next.nextSibling;
  if (!next) node.after(document.createElement('br'));
}

// Inserts lines of text at the selection through the browser's editing
// commands, a line break between consecutive lines, so that the insertion is
// on the undo stack like typed text. The body's input events of the single
// steps are held back; the caller stores the result once. Answers false when
// the browser refused the first step (nothing was changed then).
export function insertLinesThroughEditing(lines) {
  const steps = [];
  lines.forEach((line, index) => {
    if (index > 0) steps.push(() => document.execCommand('insertLineBreak'));
    if (line) steps.push(() => document.execCommand('insertText', false, line));
  });
  primaryEditorInputHeld = true;
  try {
    if (steps.length === 0 || !steps[0]()) return false;
    steps.slice(1).forEach((step) => step());
    return true;
  } finally {
    primaryEditorInputHeld = false;
  }
}

function handlePlainTextPaste(event, editorEl) {
  if (!event.clipboardData) return;
  event.preventDefault();
  const text = event.clipboardData.getData('text/plain') || '';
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

// Replaces a typing-macro trigger before the caret when Space, Tab or Enter
// is pressed; answers whether it did.
export function handleTypingMacro(event, editorEl) {
  if (event.isComposing || event.ctrlKey || event.metaKey || event.altKey) return false;
  if (!TYPING_MACRO_DELIMITERS.has(event.key)) return false;
  const offsets = getEditorSelectionOffsets(editorEl);
  if (!offsets || offsets.start !== offsets.end) return false;
  const before = getTextBeforeSelection(editorEl, offsets.start);
  const trigger = TYPING_MACRO_TRIGGERS.find((candidate) => before.endsWith(candidate));
  if (!trigger) return false;
  event.preventDefault();
  const replacement = TYPING_MACROS[trigger];
  const start = offsets.start - trigger.length;
  if (replaceMacroThroughEditing(editorEl, event.key, replacement, start, offsets.start)) return true;
  if (isTextControl(editorEl)) {
    let ending = '';
    if (event.key === ' ') ending = ' ';
    else if (event.key === 'Enter' && editorEl.tagName === 'TEXTAREA') ending = '\n';
    editorEl.setRangeText(replacement + ending, start, offsets.start, 'end');
  } else {
    const range = createRangeFromOffsets(editorEl, { start, end: offsets.start });
    range.deleteContents();
    const pieces = [document.createTextNode(replacement)];
    if (event.key === ' ') pieces.push(document.createTextNode('\u00a0'));
    else if (event.key === 'Enter') pieces.push(document.createElement('br'));
    const fragment = document.createDocumentFragment();
    pieces.forEach((piece) => fragment.appendChild(piece));
    range.insertNode(fragment);
    const last = pieces[pieces.length - 1];
    keepTrailingLineBreakVisible(last);
    placeCaretAfter(last);
  }
  persistEditorText(editorEl);
  return true;
}

// Replaces a trigger through the browser's editing commands, so that the
// replacement is on the undo stack like typed text and raises the field's
// own input event, which stores it. Answers false when the browser refused
// (nothing was changed then).
function replaceMacroThroughEditing(field, key, replacement, start, end) {
  if (document.activeElement !== field) return false;
  if (isTextControl(field)) {
    let ending = '';
    if (key === ' ') ending = ' ';
    else if (key === 'Enter' && field.tagName === 'TEXTAREA') ending = '\n';
    field.setSelectionRange(start, end);
    if (document.execCommand('insertText', false, replacement + ending)) return true;
    field.setSelectionRange(end, end);
    return false;
  }
  selectRange(createRangeFromOffsets(field, { start, end }));
  if (!document.execCommand('insertText', false, key === ' ' ? `${replacement}\u00a0` : replacement)) {
    const caret = createRangeFromOffsets(field, { start: end, end });
    selectRange(caret);
    return false;
  }
  if (key === 'Enter') document.execCommand('insertLineBreak');
  return true;
}

// ---- Toolbar --------------------------------------------------------------

export function execCmd(command) {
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

// Wraps every run of loose top-level nodes (text, inline elements) into a
// DIV, so that the body-wide formatting lands on every piece of text.
function wrapLooseBodyNodes(editor) {
  let run = [];
  const flush = () => {
    if (run.length === 0) return;
    const wrapper = document.createElement('div');
    run[0].before(wrapper);
    run.forEach((node) => wrapper.appendChild(node));
    run = [];
  };
  for (const node of [...editor.childNodes]) {
    const isLoose = node.nodeType === Node.TEXT_NODE
      || (node.nodeType === Node.ELEMENT_NODE && !BODY_BLOCK_NAMES.has(node.tagName));
    if (isLoose) run.push(node);
    else flush();
  }
  flush();
}

function readComputedBodyFormatting(element) {
  const style = getComputedStyle(element);
  return {
    fontFamily: style.fontFamily,
    fontSize: style.fontSize,
    fontWeight: style.fontWeight,
    fontStyle: style.fontStyle,
    textDecoration: style.textDecorationLine,
    lineHeight: style.lineHeight,
    textAlign: style.textAlign
  };
}

function setInlineFormatting(element, formatting) {
  for (const key of BODY_FORMATTING_KEYS) {
    if (formatting[key] !== undefined) element.style[key] = formatting[key];
  }
}

function applyEditorBodyFormatting(overrides) {
  const item = getActiveItem();
  const editor = getPrimaryEditor();
  if (!item || !editor || !isPrimaryEditorEditable()) return;
  const offsets = getEditorSelectionOffsets(editor);
  const hasLooseNode = [...editor.childNodes].some((node) => node.nodeType === Node.TEXT_NODE
    || (node.nodeType === Node.ELEMENT_NODE && !BODY_BLOCK_NAMES.has(node.tagName)));
  if (editor.textContent.trim() && hasLooseNode) wrapLooseBodyNodes(editor);
  const blocks = [...editor.children];
  const formatting = { ...readComputedBodyFormatting(blocks[0] || editor), ...overrides };
  blocks.forEach((block) => block.removeAttribute('style'));
  setInlineFormatting(editor, formatting);
  blocks.forEach((block) => {
    setInlineFormatting(block, formatting);
    block.style.color = 'inherit';
  });
  item.bodyFormatting = Object.fromEntries(BODY_FORMATTING_KEYS.map((key) => [key, formatting[key]]));
  restoreEditorSelection(editor, offsets);
  onEditorContentChange();
  requestAnimationFrame(updateToolbarFormattingState);
}

function applyTitleFormatting(formatting, item = getActiveItem()) {
  if (!item || !EDITABLE_ITEM_TYPES.has(item.type)) return;
  item.titleFormatting = { ...(isPlainRecord(item.titleFormatting) ? item.titleFormatting : {}), ...formatting };
  const title = getPrimaryTitleInput();
  if (title) Object.assign(title.style, formatting);
  markDocumentEdited(item);
  scheduleAutosave();
  updateToolbarFormattingState();
}

// Stored formatting records are applied only for the formatting properties
// the editor writes: a stored book can never position or cover anything.
function applySavedBodyFormatting(item) {
  const editor = getPrimaryEditor();
  if (!editor || !isPlainRecord(item.bodyFormatting)) return;
  for (const [key, value] of Object.entries(item.bodyFormatting)) {
    if (typeof value === 'string' && isEditorStyleKey(key)) editor.style[key] = value;
  }
}

function applySavedTitleFormatting(item) {
  const title = getPrimaryTitleInput();
  if (!title || !isPlainRecord(item.titleFormatting)) return;
  for (const [key, value] of Object.entries(item.titleFormatting)) {
    if (typeof value === 'string' && isEditorStyleKey(key)) title.style[key] = value;
  }
}

function setToolbarButtonActive(id, isActive) {
  const button = document.getElementById(id);
  if (!button) return;
  button.classList.toggle('is-active', isActive);
  if (isActive) button.setAttribute('aria-pressed', 'true');
  else button.removeAttribute('aria-pressed');
}

function setSelectValueIfFound(id, value) {
  const select = document.getElementById(id);
  if (!select || value === null) return;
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

function updateToolbarFormattingState() {
  const title = getPrimaryTitleInput();
  const editor = getPrimaryEditor();
  const item = getActiveItem();
  const titleActive = activeEditorSurface === 'title' && Boolean(title) && !title.disabled
    && Boolean(item) && EDITABLE_ITEM_TYPES.has(item.type);
  const element = titleActive ? title : (editor && (editor.firstElementChild || editor));
  if (!element) return;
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
export function updatePrimaryEditorCounts() {
  const editor = getPrimaryEditor();
  const text = editor ? getNodeDisplayedText(editor) : '';
  return updateWordStats(text);
}

// The counts of a displayed text. The text is what the reader sees, so a
// "<" or ">" in it is prose and counts like any other character.
export function updateWordStats(text) {
  const plain = String(text ?? '').trim();
  const words = countWords(plain);
  const shown = [
    ['editor-word-count', `${words} words`],
    ['editor-char-count', `${plain.length} chars`],
    ['editor-read-time', `${Math.ceil(words / WORDS_PER_MINUTE)} min read`]
  ];
  for (const [id, value] of shown) {
    const element = document.getElementById(id);
    if (element) element.textContent = value;
  }
  updateTargetWordCountStatus(words);
  return words;
}

export function updateTargetWordCountStatus(wordCount) {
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
    updateCharacterMention(element);
  });
  bindControls('#primary-editor', 'paste', (event, element) => handlePlainTextPaste(event, element));
  bindControls('#primary-editor', 'focus', () => setActiveEditorSurface('body'));
  bindControls('#primary-editor', 'keydown', handleEditorKeydown);
  bindControls('#secondary-editor', 'keydown', handleEditorKeydown);
}

// A key in either editor: an open mention list takes it first, then the typing macros.
function handleEditorKeydown(event, element) {
  return handleCharacterMentionKeydown(event, element) || handleTypingMacro(event, element);
}
