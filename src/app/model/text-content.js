// Text taken from stored HTML without running or loading anything in it, the
// word count every counter of the page uses, the cleaning of stored HTML
// before it reaches an editor, and drops into editors as plain text.

export const BLOCK_ELEMENT_NAMES = new Set([
  'ADDRESS', 'ARTICLE', 'ASIDE', 'BLOCKQUOTE', 'DD', 'DIV', 'DL', 'DT', 'FIGCAPTION', 'FIGURE',
  'FOOTER', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'HEADER', 'HR', 'LI', 'MAIN', 'NAV', 'OL', 'P',
  'PRE', 'SECTION', 'TABLE', 'TD', 'TH', 'TR', 'UL'
]);

// What stored and dropped HTML may keep: the formatting elements the editor
// itself makes, with a style attribute holding only the formatting
// properties the editor writes. Everything else (ids, classes, style
// elements, positioning, anything that runs or loads) is removed; the text of
// a removed formatting element stays.
export const EDITOR_ELEMENT_NAMES = Object.freeze([
  'p', 'div', 'br', 'b', 'strong', 'i', 'em', 'u', 'ul', 'ol', 'li',
  'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'span', 'blockquote'
]);
const EDITOR_STYLE_PROPERTIES = Object.freeze([
  'font-weight', 'font-style', 'text-decoration', 'text-decoration-line', 'text-align',
  'font-family', 'font-size', 'line-height', 'color'
]);
// The same properties under their script names (fontWeight, …), for stored
// formatting records applied through an element's style.
const EDITOR_STYLE_KEYS = new Set(EDITOR_STYLE_PROPERTIES.map(
  (name) => name.replace(/-([a-z])/g, (_, letter) => letter.toUpperCase())
));

export function isEditorStyleKey(key) {
  return EDITOR_STYLE_KEYS.has(key);
}

// A style attribute's text reduced to the editor's properties. The browser
// parses the declarations, so nothing can be smuggled past in a value.
function keepEditorStyles(element) {
  const style = element.style;
  const kept = [];
  for (const name of EDITOR_STYLE_PROPERTIES) {
    // The shorthand, when it is there, already says what its longhand says.
    if (name === 'text-decoration-line' && style.getPropertyValue('text-decoration')) continue;
    const value = style.getPropertyValue(name);
    if (value && !/url\(|image|expression/i.test(value)) kept.push(`${name}: ${value};`);
  }
  if (kept.length > 0) element.setAttribute('style', kept.join(' '));
  else element.removeAttribute('style');
}

let editorPurifier = null;

function getEditorPurifier() {
  if (editorPurifier) return editorPurifier;
  if (typeof DOMPurify === 'undefined' || !DOMPurify.isSupported) {
    throw new Error('The HTML sanitizer is not available.');
  }
  // An instance of its own, so that its hook touches no other use.
  editorPurifier = DOMPurify(window);
  editorPurifier.addHook('afterSanitizeAttributes', (node) => {
    if (node.hasAttribute && node.hasAttribute('style')) keepEditorStyles(node);
  });
  return editorPurifier;
}

const EDITOR_PURIFY_CONFIG = Object.freeze({
  ALLOWED_TAGS: EDITOR_ELEMENT_NAMES,
  ALLOWED_ATTR: ['style'],
  ALLOW_DATA_ATTR: false,
  ALLOW_ARIA_ATTR: false,
  ALLOW_UNKNOWN_PROTOCOLS: false,
  RETURN_DOM_FRAGMENT: true
});

// The displayed text below a node: a line break or a block boundary separates
// the words on either side (one line end however many boundaries meet).
export function getNodeDisplayedText(root) {
  const pieces = [];
  const breakLine = () => {
    if (pieces.length > 0 && pieces[pieces.length - 1] !== '\n') pieces.push('\n');
  };
  const visit = (node) => {
    if (node.nodeType === Node.TEXT_NODE) {
      pieces.push(node.data);
      return;
    }
    if (node.nodeType !== Node.ELEMENT_NODE || node.tagName === 'SCRIPT' || node.tagName === 'STYLE') return;
    if (node.tagName === 'BR') {
      pieces.push('\n');
      return;
    }
    const isBlock = BLOCK_ELEMENT_NAMES.has(node.tagName);
    if (isBlock) breakLine();
    for (let child = node.firstChild; child; child = child.nextSibling) visit(child);
    if (isBlock) breakLine();
  };
  for (let child = root.firstChild; child; child = child.nextSibling) visit(child);
  return pieces.join('');
}

// Parses an HTML fragment into an inert document: nothing in it runs or loads.
export function parseInertHtml(html) {
  return new DOMParser().parseFromString(`<body>${html}</body>`, 'text/html').body;
}

// The displayed text of an HTML fragment, character references decoded.
export function getDisplayedText(html) {
  if (!html) return '';
  return getNodeDisplayedText(parseInertHtml(html));
}

// The white space that separates words (the same set as a regular
// expression's \s).
function isWhiteSpaceCode(code) {
  return (code >= 0x09 && code <= 0x0d) || code === 0x20 || code === 0xa0 || code === 0x1680
    || (code >= 0x2000 && code <= 0x200a) || code === 0x2028 || code === 0x2029 || code === 0x202f
    || code === 0x205f || code === 0x3000 || code === 0xfeff;
}

// The number of pieces between runs of white space; counted in one pass
// without building the pieces, since long documents are counted on every
// keystroke.
export function countWords(text) {
  const value = String(text ?? '');
  let words = 0;
  let inWord = false;
  for (let index = 0; index < value.length; index += 1) {
    const space = isWhiteSpaceCode(value.charCodeAt(index));
    if (!space && !inWord) words += 1;
    inWord = !space;
  }
  return words;
}

// Stored or dropped HTML as page nodes ready for an editor: parsed inertly and
// cleaned with the editor's allowlist before it is adopted into the page.
export function createCleanEditorFragment(html) {
  const fragment = getEditorPurifier().sanitize(String(html ?? ''), EDITOR_PURIFY_CONFIG);
  return fragment.ownerDocument === document ? fragment : document.importNode(fragment, true);
}

// The same cleaning, answered as HTML text.
export function cleanEditorHtml(html) {
  const holder = document.createElement('div');
  holder.append(createCleanEditorFragment(html));
  return holder.innerHTML;
}

const WRITING_MARK_OPENING = '<span data-writing-check="';

// The serialized body without its marks' own tags, when every mark holds
// text only and opens with its data-writing-check attribute (as the check
// makes them); else null. In serialized HTML a quote is escaped inside
// attribute values and a "<" or ">" inside text, so a mark's tag ends at the
// first '">' and the mark at the first "</span>" after it.
function removeTextOnlyMarkTags(html, markCount) {
  let out = '';
  let at = 0;
  let found = 0;
  for (let open = html.indexOf(WRITING_MARK_OPENING); open >= 0; open = html.indexOf(WRITING_MARK_OPENING, at)) {
    const tagEnd = html.indexOf('">', open + WRITING_MARK_OPENING.length);
    const close = tagEnd < 0 ? -1 : html.indexOf('</span>', tagEnd + 2);
    if (close < 0) return null;
    out += html.slice(at, open) + html.slice(tagEnd + 2, close);
    at = close + '</span>'.length;
    found += 1;
  }
  return found === markCount ? out + html.slice(at) : null;
}

// The editor's HTML without the writing check's marks: the only form in
// which content is stored. A mark gives its own nodes back to its parent, so
// any formatting inside it is kept. Marks of text only are taken out of the
// serialized text (the body is not copied on every keystroke); others out of
// a copy of the body.
export function getCleanEditorHtml(field) {
  const marks = field.querySelectorAll('[data-writing-check]');
  if (marks.length === 0) return field.innerHTML;
  if ([...marks].every((mark) => mark.childElementCount === 0)) {
    const html = removeTextOnlyMarkTags(field.innerHTML, marks.length);
    if (html !== null) return html;
  }
  const copy = field.cloneNode(true);
  copy.querySelectorAll('[data-writing-check]').forEach((mark) => mark.replaceWith(...mark.childNodes));
  return copy.innerHTML;
}

// ---- Drops ----------------------------------------------------------------

// A drop from outside the page into an editable element inserts the dropped
// plain text, like a paste: dropped markup never reaches stored content.
// Drags that start in an editor (moving a selection within it) keep the
// browser's own handling: they carry the editor's own clean content.
let dragStartedInEditor = false;

function insertDroppedText(event) {
  const target = event.target instanceof Element ? event.target : event.target && event.target.parentElement;
  const editor = target && target.closest('[contenteditable]');
  if (!editor || !editor.isContentEditable) return;
  const text = event.dataTransfer ? event.dataTransfer.getData('text/plain') : '';
  const range = document.caretRangeFromPoint ? document.caretRangeFromPoint(event.clientX, event.clientY) : null;
  if (!range || !editor.contains(range.startContainer)) return;
  editor.focus({ preventScroll: true });
  const selection = window.getSelection();
  selection.removeAllRanges();
  selection.addRange(range);
  if (text) document.execCommand('insertText', false, text);
}

function handleDocumentDrop(event) {
  if (dragStartedInEditor) return;
  const target = event.target instanceof Element ? event.target : null;
  // Text fields take dropped text as text already.
  if (target && target.closest('input, textarea')) return;
  event.preventDefault();
  insertDroppedText(event);
}

function handleDocumentDragOver(event) {
  if (dragStartedInEditor) return;
  const target = event.target instanceof Element ? event.target : null;
  if (target && target.closest('input, textarea')) return;
  // Nothing dropped from outside is ever opened by the window itself.
  event.preventDefault();
  if (event.dataTransfer) {
    const editable = target && target.closest('[contenteditable]');
    event.dataTransfer.dropEffect = editable && editable.isContentEditable ? 'copy' : 'none';
  }
}

if (typeof document !== 'undefined') {
  document.addEventListener('dragstart', (event) => {
    const source = event.target instanceof Element ? event.target : event.target && event.target.parentElement;
    const editor = source && source.closest('[contenteditable]');
    dragStartedInEditor = Boolean(editor && editor.isContentEditable);
  }, true);
  document.addEventListener('dragend', () => { dragStartedInEditor = false; }, true);
  document.addEventListener('dragover', handleDocumentDragOver, true);
  document.addEventListener('drop', handleDocumentDrop, true);
}
