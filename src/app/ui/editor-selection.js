// A selection inside an editable element or a text field handled as a pair of
// character offsets into the field's text. For an editable element the text
// is its text nodes' data in document order; line breaks and block
// boundaries count nothing.
import { updateSceneSynopsisFromCard, updateSceneTitleFromCard } from '../views/corkboard.js';
import { onEditorContentChange } from '../views/editor.js';
import { onSecondaryContentChange } from '../views/split-screen.js';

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

// Stores a programmatic change of a field through the field's own handler.
export function persistEditorText(field) {
  if (!field) return;
  if (field.id === 'primary-editor') {
    onEditorContentChange();
  } else if (field.id === 'secondary-editor') {
    if (typeof onSecondaryContentChange === 'function') onSecondaryContentChange();
  } else if (field.dataset.sceneTitle) {
    if (typeof updateSceneTitleFromCard === 'function') updateSceneTitleFromCard(field.dataset.sceneTitle, field.value);
  } else if (field.dataset.sceneSynopsis) {
    if (typeof updateSceneSynopsisFromCard === 'function') updateSceneSynopsisFromCard(field.dataset.sceneSynopsis, field.value);
  }
}
