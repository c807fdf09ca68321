// A selection inside an editable element or a text field handled as a pair of
// character offsets into the field's text. For an editable element the text
// is its text nodes' data in document order; line breaks and block
// boundaries count nothing.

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
  return {
    start: getTextOffsetOfPoint(field, range.startContainer, range.startOffset),
    end: getTextOffsetOfPoint(field, range.endContainer, range.endOffset)
  };
}

// The point of a character offset: the first text node whose length reaches
// the remaining offset takes it; an offset beyond the text is the field's end.
function findTextPoint(field, offset) {
  const walker = document.createTreeWalker(field, NodeFilter.SHOW_TEXT);
  let remaining = Math.max(0, offset);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.data.length >= remaining) return { node, offset: remaining };
    remaining -= node.data.length;
  }
  return { node: field, offset: field.childNodes.length };
}

export function createRangeFromOffsets(field, offsets) {
  const start = findTextPoint(field, offsets.start);
  const end = offsets.end === offsets.start ? start : findTextPoint(field, offsets.end);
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
