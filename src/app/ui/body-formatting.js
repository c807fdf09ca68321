// Formatting a whole body (font, size, line height, alignment) with an undo
// history of its own.
import { storeBodyFormatting } from '../state/item-edits.js';
import { getActiveItem } from '../state/page-state.js';
import { getEditorSelectionOffsets, restoreEditorSelection } from './editor-selection.js';

// Top-level body nodes that carry the body-wide formatting themselves.
const BODY_BLOCK_NAMES = new Set(['DIV', 'P', 'UL', 'OL', 'BLOCKQUOTE']);
const BODY_FORMATTING_KEYS = Object.freeze(['fontFamily', 'fontSize', 'fontWeight', 'fontStyle', 'textDecoration', 'lineHeight', 'textAlign']);

// Wraps every run of loose top-level nodes (text, inline elements) into a
// DIV, so that the body-wide formatting lands on every piece of text.
// Answers the wrappers it made.
function wrapLooseBodyNodes(editor) {
  let run = [];
  const wrappers = [];
  const flush = () => {
    if (run.length === 0) return;
    const wrapper = document.createElement('div');
    run[0].before(wrapper);
    run.forEach((node) => wrapper.appendChild(node));
    wrappers.push(wrapper);
    run = [];
  };
  for (const node of [...editor.childNodes]) {
    const isLoose = node.nodeType === Node.TEXT_NODE
      || (node.nodeType === Node.ELEMENT_NODE && !BODY_BLOCK_NAMES.has(node.tagName));
    if (isLoose) run.push(node);
    else flush();
  }
  flush();
  return wrappers;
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

// A body-wide change is made on the body's own nodes (the browser's editing
// commands would drop the styles they find redundant), so the browser's undo
// history knows nothing of it. Undo and Redo right after such changes take
// them back and bring them again here; taking one back restores the very
// nodes the browser's earlier steps refer to, so a later undo takes back
// older typing as it was and leaves no wrapper behind. Any other edit of the
// body ends this.
let bodyFormattingUndo = [];
let bodyFormattingRedo = [];

export function forgetBodyFormattingHistory() {
  bodyFormattingUndo = [];
  bodyFormattingRedo = [];
}

// Puts the formatting on the body and on every top-level block (loose text
// is wrapped into blocks first); answers what takes it back.
function formatBodyInPlace(editor, item, overrides) {
  const change = { item, overrides, editorStyle: editor.getAttribute('style'), bodyFormatting: item.bodyFormatting, wrappers: [] };
  const hasLooseNode = [...editor.childNodes].some((node) => node.nodeType === Node.TEXT_NODE
    || (node.nodeType === Node.ELEMENT_NODE && !BODY_BLOCK_NAMES.has(node.tagName)));
  if (editor.textContent.trim() && hasLooseNode) change.wrappers = wrapLooseBodyNodes(editor);
  const blocks = [...editor.children];
  change.blockStyles = blocks.map((block) => [block, block.getAttribute('style')]);
  const formatting = { ...readComputedBodyFormatting(blocks[0] || editor), ...overrides };
  blocks.forEach((block) => block.removeAttribute('style'));
  setInlineFormatting(editor, formatting);
  blocks.forEach((block) => {
    setInlineFormatting(block, formatting);
    block.style.color = 'inherit';
  });
  storeBodyFormatting(item, Object.fromEntries(BODY_FORMATTING_KEYS.map((key) => [key, formatting[key]])));
  return change;
}

const setStyleAttribute = (element, style) => (style === null ? element.removeAttribute('style') : element.setAttribute('style', style));

function revertBodyFormatting(editor, change) {
  change.blockStyles.forEach(([block, style]) => setStyleAttribute(block, style));
  change.wrappers.forEach((wrapper) => wrapper.replaceWith(...wrapper.childNodes));
  setStyleAttribute(editor, change.editorStyle);
  storeBodyFormatting(change.item, change.bodyFormatting);
}

// Whether the body still is as the change left it.
function isBodyAsFormatted(editor, change) {
  return change.item === getActiveItem()
    && change.blockStyles.every(([block]) => block.parentNode === editor)
    && change.wrappers.every((wrapper) => wrapper.parentNode === editor);
}

// Takes back or brings again the newest body-wide change in the editor;
// answers whether there was one to take. The caller stores the body.
export function stepBodyFormattingHistory(editor, redo) {
  const stack = redo ? bodyFormattingRedo : bodyFormattingUndo;
  const change = stack[stack.length - 1];
  if (!editor || !change) return false;
  if (!isBodyAsFormatted(editor, change) && !redo) {
    forgetBodyFormattingHistory();
    return false;
  }
  stack.pop();
  const offsets = getEditorSelectionOffsets(editor);
  if (redo) bodyFormattingUndo.push(formatBodyInPlace(editor, change.item, change.overrides));
  else {
    revertBodyFormatting(editor, change);
    bodyFormattingRedo.push(change);
  }
  if (offsets) restoreEditorSelection(editor, offsets);
  return true;
}

export function hasBodyFormattingHistory() {
  return bodyFormattingUndo.length > 0 || bodyFormattingRedo.length > 0;
}

// Puts the formatting on the whole body of the item's editor, as a change
// that Undo can take back.
export function formatWholeBody(editor, item, overrides) {
  bodyFormattingUndo.push(formatBodyInPlace(editor, item, overrides));
  bodyFormattingRedo = [];
}
