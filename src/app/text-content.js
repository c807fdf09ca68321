'use strict';
// Text taken from stored HTML without running or loading anything in it, the
// word count every counter of the page uses, and the cleaning of stored HTML
// before it reaches an editor.

const BLOCK_ELEMENT_NAMES = new Set([
  'ADDRESS', 'ARTICLE', 'ASIDE', 'BLOCKQUOTE', 'DD', 'DIV', 'DL', 'DT', 'FIGCAPTION', 'FIGURE',
  'FOOTER', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'HEADER', 'HR', 'LI', 'MAIN', 'NAV', 'OL', 'P',
  'PRE', 'SECTION', 'TABLE', 'TD', 'TH', 'TR', 'UL'
]);

// Elements that run code, embed other documents or change how the page
// loads; stored content never needs them for its formatting.
const ACTIVE_ELEMENT_SELECTOR = 'script, iframe, frame, frameset, object, embed, applet, base, link, meta';
const SCRIPT_URL_PATTERN = /^javascript:/i;

// The displayed text below a node: a line break or a block boundary separates
// the words on either side (one line end however many boundaries meet).
function getNodeDisplayedText(root) {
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
function parseInertHtml(html) {
  return new DOMParser().parseFromString(`<body>${html}</body>`, 'text/html').body;
}

// The displayed text of an HTML fragment, character references decoded.
function getDisplayedText(html) {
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
function countWords(text) {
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

function isScriptUrl(value) {
  // Browsers ignore white space and control characters inside a URL scheme.
  return SCRIPT_URL_PATTERN.test(String(value).replace(/[\u0000-\u0020]/g, ''));
}

// Removes active content below a node in place: the elements above, every
// event-handler attribute and every attribute holding a javascript: URL.
// Formatting markup and its styles stay.
function removeActiveContent(root) {
  root.querySelectorAll(ACTIVE_ELEMENT_SELECTOR).forEach((element) => element.remove());
  root.querySelectorAll('*').forEach((element) => {
    for (const attribute of [...element.attributes]) {
      if (/^on/i.test(attribute.name) || attribute.name.toLowerCase() === 'srcdoc' || isScriptUrl(attribute.value)) {
        element.removeAttribute(attribute.name);
      }
    }
  });
}

// Stored HTML as page nodes ready for an editor: parsed in an inert template
// and cleaned of active content before it is adopted into the page.
function createCleanEditorFragment(html) {
  const template = document.createElement('template');
  template.innerHTML = String(html ?? '');
  removeActiveContent(template.content);
  return document.importNode(template.content, true);
}

// The editor's HTML without the writing check's marks: the only form in
// which content is stored.
function getCleanEditorHtml(field) {
  if (!field.querySelector('[data-writing-check]')) return field.innerHTML;
  const copy = field.cloneNode(true);
  copy.querySelectorAll('[data-writing-check]').forEach((mark) => {
    mark.replaceWith(document.createTextNode(mark.textContent));
  });
  return copy.innerHTML;
}
