// A selection inside an editable element or a text field handled as a pair of
// character offsets into the field's text. For an editable element the text
// is its text nodes' data in document order; line breaks and block
// boundaries count nothing.
import { BLOCK_ELEMENT_NAMES } from '../model/text-content.js';

export function isTextControl(field) {
  if (!field) return false;
  if (field.tagName === 'TEXTAREA') return true;
  return field.tagName === 'INPUT' && ['text', 'search', ''].includes((field.getAttribute('type') || '').toLowerCase());
}

export function getSelectionRangeInside(field) {
  const selection = window.getSelection();
  if (!selection || selection.rangeCount === 0) return null;
  const range = selection.getRangeAt(0);
  if (!field.contains(range.startContainer) || !field.contains(range.endContainer)) return null;
  return range;
}

// The number of text characters from the field's start to a point inside it.
function getTextOffsetOfPoint(field, container, offset) {
  const range = document.createRange();
  range.setStart(field, 0);
  range.setEnd(container, offset);
  return range.toString().length;
}

export function getEditorSelectionOffsets(field) {
  if (!field) return null;
  if (isTextControl(field)) {
    const { selectionStart, selectionEnd } = field;
    if (selectionStart === null || selectionStart === undefined || selectionEnd === null || selectionEnd === undefined) return null;
    return { start: selectionStart, end: selectionEnd };
  }
  const range = getSelectionRangeInside(field);
  if (!range) return null;
  // Each offset counts the text from the field's start: a caret is counted once.
  const start = getTextOffsetOfPoint(field, range.startContainer, range.startOffset);
  return { start, end: range.collapsed ? start : getTextOffsetOfPoint(field, range.endContainer, range.endOffset) };
}

// The point of a character offset: the first text node whose length reaches
// the remaining offset takes it; an offset beyond the text is the field's end.
// An offset on the boundary of two text nodes (the end of one paragraph is
// the start of the next) goes to the earlier node, or with preferNext to the
// later one, so that a range's start never reaches back across a paragraph
// break or a line break into the text before it.
function findTextPoint(field, offset, preferNext = false) {
  const walker = document.createTreeWalker(field, NodeFilter.SHOW_TEXT);
  let remaining = Math.max(0, offset);
  let boundary = null;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const length = node.data.length;
    if (length > remaining || (length === remaining && !preferNext)) return { node, offset: remaining };
    if (length === remaining && !boundary) boundary = { node, offset: remaining };
    remaining -= length;
  }
  return boundary || { node: field, offset: field.childNodes.length };
}

// A range over the characters between two offsets; a range with text in it
// starts after the boundary its start offset lies on.
export function createRangeFromOffsets(field, offsets) {
  const collapsed = offsets.end === offsets.start;
  const start = findTextPoint(field, offsets.start, !collapsed);
  const end = collapsed ? start : findTextPoint(field, offsets.end);
  const range = document.createRange();
  range.setStart(start.node, start.offset);
  range.setEnd(end.node, end.offset);
  return range;
}

export function selectRange(range) {
  const selection = window.getSelection();
  selection.removeAllRanges();
  selection.addRange(range);
}

export function restoreEditorSelection(field, offsets) {
  if (!field || !offsets) return;
  if (isTextControl(field)) {
    field.focus();
    field.setSelectionRange(offsets.start, offsets.end);
    return;
  }
  selectRange(createRangeFromOffsets(field, offsets));
}

export function getTextBeforeSelection(field, offset) {
  if (isTextControl(field)) return field.value.slice(0, offset);
  const range = getSelectionRangeInside(field);
  if (!range) return '';
  const before = document.createRange();
  before.setStart(field, 0);
  before.setEnd(range.startContainer, range.startOffset);
  return before.toString();
}

function closestBlock(node, field) {
  for (let current = node; current && current !== field; current = current.parentNode) {
    if (current.nodeType === Node.ELEMENT_NODE && BLOCK_ELEMENT_NAMES.has(current.nodeName)) return current;
  }
  return field;
}

// The text of the caret's own line before the caret: from the start of its
// paragraph or its last line break, so that what is found there never spans
// a paragraph or a line break.
export function getLineTextBeforeSelection(field, offset) {
  if (isTextControl(field)) return field.value.slice(0, offset).split('\n').pop();
  const range = getSelectionRangeInside(field);
  if (!range) return '';
  const block = closestBlock(range.startContainer, field);
  const before = document.createRange();
  before.setStart(block, 0);
  before.setEnd(range.startContainer, range.startOffset);
  const walker = document.createTreeWalker(block, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
  let line = '';
  for (let node = walker.nextNode(); node && before.intersectsNode(node); node = walker.nextNode()) {
    if (node.nodeType === Node.ELEMENT_NODE) {
      if (node.nodeName === 'BR' || BLOCK_ELEMENT_NAMES.has(node.nodeName)) line = '';
    } else if (closestBlock(node, field) !== block) {
      line = '';
    } else {
      line += node === range.startContainer ? node.data.slice(0, range.startOffset) : node.data;
    }
  }
  return line;
}

// Puts the caret right after a node.
export function placeCaretAfter(node) {
  const range = document.createRange();
  range.setStartAfter(node);
  range.collapse(true);
  selectRange(range);
}

export function replaceEditorText(field, start, end, text) {
  if (isTextControl(field)) {
    field.setRangeText(text, start, end, 'end');
    return;
  }
  const range = createRangeFromOffsets(field, { start, end });
  range.deleteContents();
  const node = document.createTextNode(text);
  range.insertNode(node);
  placeCaretAfter(node);
}

// How each view saves the text of the fields it owns: a saver answers true
// when the field is one of its own.
const textSavers = [];

export function addEditorTextSaver(saver) {
  textSavers.push(saver);
}

// Stores a programmatic change of a field through the view that owns it.
export function persistEditorText(field) {
  if (!field) return;
  textSavers.some((save) => save(field));
}

// True while a multi-step insertion runs: its steps' input events are not
// stored one by one.
export let primaryEditorInputHeld = false;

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
export function keepTrailingLineBreakVisible(node) {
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
