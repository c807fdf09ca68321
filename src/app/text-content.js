'use strict';
// Text taken from stored HTML without running or loading anything in it, and
// the word count every counter of the page uses.

const BLOCK_ELEMENT_NAMES = new Set([
  'ADDRESS', 'ARTICLE', 'ASIDE', 'BLOCKQUOTE', 'DD', 'DIV', 'DL', 'DT', 'FIGCAPTION', 'FIGURE',
  'FOOTER', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'HEADER', 'HR', 'LI', 'MAIN', 'NAV', 'OL', 'P',
  'PRE', 'SECTION', 'TABLE', 'TD', 'TH', 'TR', 'UL'
]);

// The displayed text of an HTML fragment: character references decoded, and
// a line break or a block boundary separating the words on either side. The
// fragment is parsed into an inert document, never into the live page.
function getDisplayedText(html) {
  if (!html) return '';
  const parsed = new DOMParser().parseFromString(`<body>${html}</body>`, 'text/html');
  const pieces = [];
  const visit = (node) => {
    if (node.nodeType === Node.TEXT_NODE) {
      pieces.push(node.data);
      return;
    }
    if (node.nodeType !== Node.ELEMENT_NODE || node.tagName === 'SCRIPT' || node.tagName === 'STYLE') return;
    const isBlock = BLOCK_ELEMENT_NAMES.has(node.tagName);
    if (node.tagName === 'BR' || isBlock) pieces.push('\n');
    node.childNodes.forEach(visit);
    if (isBlock) pieces.push('\n');
  };
  parsed.body.childNodes.forEach(visit);
  return pieces.join('');
}

function countWords(text) {
  const trimmed = String(text ?? '').trim();
  return trimmed ? trimmed.split(/\s+/).length : 0;
}
