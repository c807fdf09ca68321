// The keys and input of the page's writing fields (the two editors and the
// cards' fields): a view that acts on them (the mention list) adds its
// handlers; a key it does not take goes on to the typing macros.
import { TYPING_MACROS, TYPING_MACRO_DELIMITERS, TYPING_MACRO_TRIGGERS } from '../model/macros.js';
import { createRangeFromOffsets, getEditorSelectionOffsets, getLineTextBeforeSelection, getSelectionRangeInside, isTextControl, keepTrailingLineBreakVisible, persistEditorText, placeCaretAfter, selectRange } from './editor-selection.js';

const keyHandlers = [];
const inputHandlers = [];

// handler(event, field) answers whether it took the key.
export function addWritingKeyHandler(handler) {
  keyHandlers.push(handler);
}

// handler(field) runs after each input into a writing field.
export function addWritingInputHandler(handler) {
  inputHandlers.push(handler);
}

// A key in a writing field; answers whether something took it.
export function handleWritingKeydown(event, field) {
  return keyHandlers.some((handler) => handler(event, field)) || handleTypingMacro(event, field);
}

export function handleWritingInput(field) {
  inputHandlers.forEach((handler) => handler(field));
}

// Replaces a typing-macro trigger before the caret when Space, Tab or Enter
// is pressed; answers whether it did.
export function handleTypingMacro(event, editorEl) {
  if (event.isComposing || event.ctrlKey || event.metaKey || event.altKey) return false;
  if (!TYPING_MACRO_DELIMITERS.has(event.key)) return false;
  // The caret's own line is read first: the caret's offset in the whole
  // field, which counts the text from the field's start, is needed only
  // when a trigger ends the line.
  const control = isTextControl(editorEl);
  let offsets = control ? getEditorSelectionOffsets(editorEl) : null;
  if (control ? !offsets || offsets.start !== offsets.end : !getSelectionRangeInside(editorEl)?.collapsed) return false;
  const before = getLineTextBeforeSelection(editorEl, offsets ? offsets.start : 0);
  const trigger = TYPING_MACRO_TRIGGERS.find((candidate) => before.endsWith(candidate));
  if (!trigger) return false;
  offsets ??= getEditorSelectionOffsets(editorEl);
  if (!offsets) return false;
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
