// Text taken from stored HTML without running or loading anything in it, the
// word count every counter of the page uses, the cleaning of stored HTML
// before it reaches an editor, and drops into editors as plain text.
import { EDITOR_FONT_SIZES } from './typography.js';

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
    const value = boundEditorStyleValue(name, style.getPropertyValue(name));
    if (value && !/url\(|image|expression/i.test(value)) kept.push(`${name}: ${value};`);
  }
  if (kept.length > 0) element.setAttribute('style', kept.join(' '));
  else element.removeAttribute('style');
}

// ---- Stored sizes, line heights and colours ---------------------------------

// A stored style keeps to what the editor's own controls make, so that no
// stored book can blank or bloat the editor: font sizes within the sizes the
// toolbar offers, line heights within its line heights (as a factor, or in
// pixels for the sizes offered), and a colour only while text in it stays
// visible.
const LINE_HEIGHT_RANGE = [1.25, 2];
// Read when first needed, so that this module does not depend on the order
// in which the model's modules are loaded.
const getFontSizeRange = () => [Math.min(...EDITOR_FONT_SIZES.map(parseFloat)), Math.max(...EDITOR_FONT_SIZES.map(parseFloat))];
const getLineHeightPixelRange = () => {
  const [smallest, largest] = getFontSizeRange();
  return [smallest * LINE_HEIGHT_RANGE[0], largest * LINE_HEIGHT_RANGE[1]];
};
const CSS_NUMBER = /^([+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?)(px|pt|em|rem|%)?$/i;
const PIXELS_PER_UNIT = { px: 1, pt: 4 / 3, em: 16, rem: 16, '%': 0.16 };
const FONT_SIZE_KEYWORDS = new Set(['xx-small', 'x-small', 'small', 'medium', 'large', 'x-large', 'xx-large', 'xxx-large', 'smaller', 'larger']);
const CSS_WIDE_KEYWORDS = new Set(['inherit', 'initial', 'unset', 'revert', 'currentcolor']);
// Below this opacity text no longer reads as text.
const MIN_VISIBLE_ALPHA = 0.5;

const clamp = (value, [low, high]) => Math.min(high, Math.max(low, value));
const formatNumber = (value) => String(Math.round(value * 1000) / 1000);

function boundFontSize(value) {
  const match = CSS_NUMBER.exec(value);
  if (!match) return FONT_SIZE_KEYWORDS.has(value) || CSS_WIDE_KEYWORDS.has(value) ? value : '';
  if (!match[2]) return '';
  const pixels = Number(match[1]) * PIXELS_PER_UNIT[match[2].toLowerCase()];
  const bounded = clamp(pixels, getFontSizeRange());
  return bounded === pixels ? value : `${formatNumber(bounded)}px`;
}

function boundLineHeight(value) {
  const match = CSS_NUMBER.exec(value);
  if (!match) return value === 'normal' || CSS_WIDE_KEYWORDS.has(value) ? value : '';
  const unit = (match[2] || '').toLowerCase();
  if (unit === 'px' || unit === 'pt') {
    const pixels = Number(match[1]) * PIXELS_PER_UNIT[unit];
    const bounded = clamp(pixels, getLineHeightPixelRange());
    return bounded === pixels ? value : `${formatNumber(bounded)}px`;
  }
  const factor = unit === '%' ? Number(match[1]) / 100 : Number(match[1]);
  const bounded = clamp(factor, LINE_HEIGHT_RANGE);
  return bounded === factor ? value : formatNumber(bounded);
}

let colorProbe = null;

// The colour's opacity as the browser reads it, or null when it is not a
// colour (a value the browser refuses leaves the probe's colour as it was).
function readColorAlpha(value) {
  colorProbe ??= document.createElement('canvas').getContext('2d');
  if (!colorProbe) return null;
  const readAfter = (sentinel) => {
    colorProbe.fillStyle = sentinel;
    colorProbe.fillStyle = value;
    return colorProbe.fillStyle;
  };
  const parsed = readAfter('#000000');
  if (parsed !== readAfter('#ffffff')) return null;
  if (parsed.startsWith('#')) return 1;
  const alpha = /[,/]\s*([\d.e+-]+)(%?)\s*\)$/.exec(parsed);
  if (!alpha) return 1;
  return Number(alpha[1]) / (alpha[2] ? 100 : 1);
}

function boundColor(value) {
  if (CSS_WIDE_KEYWORDS.has(value)) return value;
  const alpha = readColorAlpha(value);
  return alpha !== null && alpha >= MIN_VISIBLE_ALPHA ? value : '';
}

// A stored value of one of the editor's style properties (by its CSS name)
// kept within the editor's bounds; '' when it is dropped.
function boundEditorStyleValue(name, value) {
  const text = String(value ?? '').trim();
  if (!text) return '';
  const lowered = text.toLowerCase();
  if (name === 'font-size') return boundFontSize(lowered);
  if (name === 'line-height') return boundLineHeight(lowered);
  if (name === 'color') return boundColor(text);
  return text;
}

// The same for a stored formatting record's key (fontSize, …).
export function boundEditorStyleKeyValue(key, value) {
  return boundEditorStyleValue(key.replace(/[A-Z]/g, (letter) => `-${letter.toLowerCase()}`), value);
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
  return displayedTextPieces(root).pieces.join('');
}

// The pieces the displayed text below a node is joined from, and whether a
// block boundary came before the first of them: where the node's text
// follows other text, a line end goes there. With `self`, the node is taken
// as one of the nodes below (its own block boundaries count).
export function displayedTextPieces(root, { self = false } = {}) {
  const pieces = [];
  let breakBefore = false;
  const breakLine = () => {
    if (pieces.length === 0) breakBefore = true;
    else if (pieces[pieces.length - 1] !== '\n') pieces.push('\n');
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
  if (self) visit(root);
  else for (let child = root.firstChild; child; child = child.nextSibling) visit(child);
  return { pieces, breakBefore };
}

// Parses an HTML fragment into an inert document: nothing in it runs or loads.
export function parseInertHtml(html) {
  return new DOMParser().parseFromString(`<body>${html}</body>`, 'text/html').body;
}

// One inert document (no window: nothing in it runs or loads), reused for
// texts that are read once and dropped. Parsing into it costs a tenth of
// creating a document per text, which is what a large book's word total
// spends its time on.
let readingDocument = null;

// Paragraphs of plain text and line breaks, nothing else: the parser keeps
// such text as it stands (no markup, references or NUL to change it), so
// its displayed text is read without parsing. Most stored documents are
// this, and a large book's word total reads every one. The runs of text
// are matched whole, not a character at a time through an alternation: the
// window's engine takes about 8 µs a character for the latter.
const PLAIN_PARAGRAPHS = /^(?:<p>[^<>&\0\r]*(?:<br>[^<>&\0\r]*)*<\/p>)+$/;

// The displayed text of plain paragraphs, exactly as read from the nodes.
function getPlainParagraphsText(html) {
  const pieces = [];
  const breakLine = () => {
    if (pieces.length > 0 && pieces[pieces.length - 1] !== '\n') pieces.push('\n');
  };
  for (const paragraph of html.slice(3, -4).split('</p><p>')) {
    breakLine();
    paragraph.split('<br>').forEach((segment, index) => {
      if (index > 0) pieces.push('\n');
      if (segment) pieces.push(segment);
    });
    breakLine();
  }
  return pieces.join('');
}

// The displayed text of an HTML fragment, character references decoded.
export function getDisplayedText(html) {
  if (!html) return '';
  if (PLAIN_PARAGRAPHS.test(html)) return getPlainParagraphsText(html);
  readingDocument ??= document.implementation.createHTMLDocument('');
  const body = readingDocument.body;
  body.innerHTML = html;
  const text = getNodeDisplayedText(body);
  body.replaceChildren();
  return text;
}

// The text a paste or a drop carries: its plain text, or, when it offers
// only formatted text (some browsers and word processors copy no plain
// text), the text that HTML shows, parsed inertly: one line end per line
// break or block, white space collapsed as it is displayed.
export function getTransferredText(data) {
  if (!data) return '';
  const plain = data.getData('text/plain');
  if (plain) return plain;
  const html = data.getData('text/html');
  return html ? getShownTextOfHtml(html) : '';
}

const isMarkupSpace = (text) => /^[\t\n\f\r ]*$/.test(text);

function isBlockOrEdge(node, step) {
  let sibling = node[step];
  while (sibling && sibling.nodeType === Node.COMMENT_NODE) sibling = sibling[step];
  return !sibling || (sibling.nodeType === Node.ELEMENT_NODE && BLOCK_ELEMENT_NAMES.has(sibling.tagName));
}

function getShownTextOfHtml(html) {
  const body = new DOMParser().parseFromString(html, 'text/html').body;
  const walker = body.ownerDocument.createTreeWalker(body, NodeFilter.SHOW_TEXT);
  const texts = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) texts.push(node);
  for (const node of texts) {
    if (node.parentElement.closest('pre')) continue;
    // White space of the markup's own layout, between blocks, shows nothing.
    if (isMarkupSpace(node.data) && isBlockOrEdge(node, 'previousSibling') && isBlockOrEdge(node, 'nextSibling')) node.remove();
    else node.data = node.data.replace(/[\t\n\f\r ]+/g, ' ');
  }
  return getNodeDisplayedText(body).split('\n').map((line) => line.replace(/^ +| +$/g, '')).join('\n')
    .replace(/^\n+|\n+$/g, '');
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
  const fragment = cleanInertFragment(html);
  return fragment.ownerDocument === document ? fragment : document.importNode(fragment, true);
}

// The cleaned nodes, still in the sanitizer's own inert document.
function cleanInertFragment(html) {
  const fragment = getEditorPurifier().sanitize(String(html ?? ''), EDITOR_PURIFY_CONFIG);
  // Content that parses to no body at all (a frameset) cleans to nothing.
  return fragment || document.createDocumentFragment();
}

// The same cleaning of nodes already parsed inertly (a fragment of a
// document of no window, as startInertParse gives them): the cleaned nodes,
// in the sanitizer's own inert document. A long text's nodes cleaned a few
// siblings at a time come out as the whole text's cleaning would give them:
// the sanitizer judges each node by itself, its content and its parent.
export function cleanEditorNodes(fragment) {
  return getEditorPurifier().sanitize(fragment, EDITOR_PURIFY_CONFIG) || document.createDocumentFragment();
}

// White space at the start of HTML, which the document parser drops and the
// cleaning puts back.
const LEADING_WHITE_SPACE = /^[\r\n\t ]+/;

// Stored HTML parsed inertly a piece at a time, as a parser reads a stream,
// into a document of no window (nothing in it runs or loads): the same nodes
// as the cleaning's own parsing of the whole text. write(piece) parses the
// next piece of the HTML; finish() answers the body holding the nodes, white
// space at the start of the HTML kept as the cleaning keeps it, or null when
// the HTML makes no body (a frameset).
export function startInertParse(html) {
  const doc = document.implementation.createHTMLDocument('');
  doc.open();
  return {
    write: (piece) => doc.write(piece),
    finish() {
      doc.close();
      const body = doc.getElementsByTagName('body')[0] ?? null;
      const leading = LEADING_WHITE_SPACE.exec(html);
      if (body && leading) body.insertBefore(doc.createTextNode(leading[0]), body.firstChild);
      return body;
    },
  };
}

// The same cleaning, answered as HTML text: written out from the inert
// document the nodes were cleaned in, without first copying them into the
// page's (a long book's export cleans every section).
export function cleanEditorHtml(html) {
  const fragment = cleanInertFragment(html);
  const holder = fragment.ownerDocument.createElement('div');
  holder.append(fragment);
  return holder.innerHTML;
}

// The editor's HTML: the only form in which content is stored. (The writing
// check draws its marks as highlights, which are not part of the body.)
export function getCleanEditorHtml(field) {
  return field.innerHTML;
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
  const text = getTransferredText(event.dataTransfer);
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

// The most of a title that one line of a card or a label shows.
const SHOWN_TITLE_LENGTH = 200;

// A text as a single line shows it: at most `limit` characters, "…" after a
// cut (never inside a character outside the basic plane). The line shows
// only its start, and laying out a stored title of megabytes in full would
// hold the page for seconds.
export function shortenForDisplay(text, limit = SHOWN_TITLE_LENGTH) {
  const shown = String(text);
  if (shown.length <= limit) return shown;
  const code = shown.charCodeAt(limit - 1);
  const end = code >= 0xd800 && code <= 0xdbff ? limit - 1 : limit;
  return `${shown.slice(0, end)}…`;
}
