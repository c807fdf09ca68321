// A section's stored HTML read for an export without a DOM, as the export's
// worker reads it: parsed by a spec-compliant HTML parser (the one given,
// whose tree is parse5's: elements with tagName and childNodes, texts with
// value, comments), cleaned by the rules the editor's cleaning applies, and
// read into the same blocks of runs and plain text as the page reads the
// editor's cleaned nodes. Nothing read here is ever built into a live DOM or
// reaches an editor.
//
// Only HTML whose every tag is one this reading knows is read here (see
// isReadableOffPage); the rest (forms, foreign content, templates, selects,
// unknown or custom elements, ...) is read on the page by the editor's own
// cleaning, where the engine's parser and the sanitizer meet it together.
import { EDITOR_ELEMENT_NAMES } from '../app/model/text-content.js';
import { semanticReader, tidyPlainText } from './semantic-content.mjs';

// What the editor's cleaning keeps, with their content.
const KEPT = new Set(EDITOR_ELEMENT_NAMES);
// What it removes with everything inside (the sanitizer's list of elements
// whose content is never kept, as far as it names tags read here).
const DROPPED_WITH_CONTENT = new Set([
  'audio', 'colgroup', 'head', 'iframe', 'script', 'style', 'thead', 'title', 'video',
]);
// What it removes leaving the content in its place.
const UNWRAPPED = new Set([
  'a', 'abbr', 'address', 'article', 'aside', 'b', 'big', 'body', 'caption', 'center', 'cite',
  'code', 'col', 'dd', 'del', 'details', 'dfn', 'dl', 'dt', 'embed', 'figcaption', 'figure',
  'font', 'footer', 'header', 'hr', 'html', 'img', 'ins', 'kbd', 'link', 'main', 'mark', 'meta',
  'nav', 'object', 'pre', 'q', 's', 'samp', 'section', 'small', 'strike', 'sub', 'summary', 'sup',
  'table', 'tbody', 'td', 'tfoot', 'th', 'time', 'tr', 'tt', 'var', 'wbr',
].filter((name) => !KEPT.has(name)));

// The start of a tag (start or end) whose name is none read here: a name
// inside a script or an attribute value counts too, which only ever sends
// more content to the page. One search, without a match for every tag: a
// long book holds tens of thousands.
const OTHER_TAG = new RegExp(
  `</?(?!(?:${[...KEPT, ...DROPPED_WITH_CONTENT, ...UNWRAPPED].join('|')})(?![^\\t\\n\\f\\r />]))[A-Za-z]`, 'i');
// The start of a comment, a declaration or what the parser reads as a
// comment: the cleaning judges an element holding one by how its content
// writes out, which is left to the page.
const COMMENT_LIKE = /<[!?]|<\/(?![A-Za-z>])/;

// Whether every tag the HTML names is one read here as the editor's cleaning
// reads it, and it holds nothing the parser reads as a comment.
export function isReadableOffPage(html) {
  return !COMMENT_LIKE.test(html) && !OTHER_TAG.test(html);
}

const LEADING_WHITE_SPACE = /^[\r\n\t ]+/;

const isText = (node) => node.nodeName === '#text';
const isElement = (node) => node.tagName !== undefined;

// The cleaned nodes of a run of parsed siblings, as plain records the
// section reader takes: texts { nodeType: 3, nodeValue } and the editor's
// elements { nodeType: 1, localName, childNodes } (no attribute is read:
// the cleaning keeps none the export reads).
function cleaned(nodes, out = []) {
  for (const node of nodes) {
    if (isText(node)) {
      out.push({ nodeType: 3, nodeValue: node.value });
      continue;
    }
    if (!isElement(node)) continue;
    const tag = node.tagName;
    if (KEPT.has(tag)) {
      out.push({ nodeType: 1, localName: tag, childNodes: cleaned(node.childNodes), getAttribute: () => null });
    } else if (!DROPPED_WITH_CONTENT.has(tag)) {
      cleaned(node.childNodes, out);
    }
  }
  return out;
}

const LINE_ENDED = new Set(['p', 'div', 'li', 'blockquote', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6']);

// The text of cleaned nodes as the page's plain text reads them: a line
// break for each br and after each block.
function rawText(nodes, out) {
  for (const node of nodes) {
    if (node.nodeType === 3) out.push(node.nodeValue);
    else if (node.localName === 'br') out.push('\n');
    else {
      rawText(node.childNodes, out);
      if (LINE_ENDED.has(node.localName)) out.push('\n');
    }
  }
  return out;
}

// The section's reading, { version, blocks, warnings } as the page reads the
// editor's cleaning of the HTML, with `text` (its plain text) when
// wanted.text. parse(html, options) is parse5's. The HTML must be readable
// here (isReadableOffPage).
export function readStoredHtml(parse, html, wanted = {}) {
  const document = parse(html, { scriptingEnabled: false });
  const htmlElement = document.childNodes.find((node) => node.tagName === 'html');
  const body = htmlElement?.childNodes.find((node) => node.tagName === 'body');
  const nodes = cleaned(body ? body.childNodes : []);
  // The parser drops white space at the start; the cleaning puts it back,
  // and its line ends read as every other text's once it is written out.
  const leading = LEADING_WHITE_SPACE.exec(html);
  if (body && leading) nodes.unshift({ nodeType: 3, nodeValue: leading[0].replace(/\r\n?/g, '\n') });
  const reader = semanticReader();
  reader.read(nodes);
  const reading = reader.finish();
  if (wanted.text) reading.text = tidyPlainText(rawText(nodes, []).join(''));
  return reading;
}
