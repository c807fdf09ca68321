// Reads a section's editor HTML for export: as blocks of formatted runs (with
// the list of what an export would lose), and as plain text. The HTML is only
// ever parsed into inert templates: no script runs, nothing is fetched and
// nothing reaches the visible page.
import { allowedLink } from './export-link.mjs';

const DROPPED = new Set(['script', 'style', 'iframe', 'object', 'embed']);
const IMAGES = new Set(['img', 'figure']);
const BLOCK_TYPES = {
  p: 'paragraph', div: 'paragraph', li: 'list-item', blockquote: 'blockquote',
  h1: 'heading1', h2: 'heading2', h3: 'heading3', h4: 'heading4', h5: 'heading5', h6: 'heading6',
};

const TEXT_NODE = 3;
const ELEMENT_NODE = 1;

const htmlText = (html) => (html === undefined || html === null ? '' : String(html));

// The HTML's nodes, parsed into a new template of the document (inert).
function inertContent(html, doc) {
  const template = doc.createElement('template');
  template.innerHTML = htmlText(html);
  return template.content;
}

// A reader of a section's nodes into { version, blocks, warnings }: blocks of
// runs of text with their marks (bold, italics, underline, link), and the
// export-loss keys met. read(nodes) reads a run of sibling nodes of the
// section's top level, which may be fed a run at a time in their order;
// finish() answers what was read.
export function semanticReader() {
  const blocks = [];
  const warnings = [];
  const warn = (key) => {
    if (!warnings.includes(key)) warnings.push(key);
  };
  let pending = [];
  const flush = (type = 'paragraph', force = false) => {
    if (pending.length > 0 || force) blocks.push({ type, runs: pending });
    pending = [];
  };

  // The run of the text node just read, while no element has come since:
  // text nodes side by side (as cleaning leaves them where it took an
  // element away) are one text, as they would be written out and read
  // again.
  let lastText = null;
  const visit = (node, marks) => {
    if (node.nodeType === TEXT_NODE) {
      if (!node.nodeValue) return;
      if (lastText) {
        lastText.text += node.nodeValue;
        return;
      }
      lastText = { text: node.nodeValue, ...marks };
      pending.push(lastText);
      return;
    }
    if (node.nodeType !== ELEMENT_NODE) return;
    lastText = null;
    const tag = node.localName.toLowerCase();
    if (DROPPED.has(tag)) return warn('unsupported-content');
    if (IMAGES.has(tag)) return warn('image-omitted');
    if (tag === 'br') {
      pending.push({ text: '\n', ...marks });
      return;
    }
    if (tag === 'table') warn('table-structure-omitted');
    const inner = { ...marks };
    if (tag === 'b' || tag === 'strong') inner.bold = true;
    else if (tag === 'i' || tag === 'em') inner.italics = true;
    else if (tag === 'u') inner.underline = true;
    else if (tag === 'a') {
      const href = (node.getAttribute('href') || '').trim();
      // A link that is not a valid URL (a space in its host name) is dropped too.
      if (allowedLink(href)) inner.link = href;
      else if (href !== '') warn('unsafe-link-omitted');
    }
    const blockType = BLOCK_TYPES[tag];
    if (blockType) flush();
    for (const child of node.childNodes) visit(child, inner);
    lastText = null;
    if (blockType) flush(blockType, true);
  };

  return {
    read(nodes) {
      for (const node of nodes) visit(node, {});
    },
    finish() {
      flush();
      return { version: 1, blocks, warnings };
    },
  };
}

// The HTML as { version, blocks, warnings }, as semanticReader reads it.
export function parseSemanticContent(html, doc = globalThis.document) {
  if (!doc) throw new TypeError('A DOM document is required');
  const reader = semanticReader();
  reader.read(inertContent(html, doc).childNodes);
  return reader.finish();
}

// The blocks of formatted runs of the HTML, without the warnings.
export function richParagraphs(html) {
  return parseSemanticContent(html).blocks;
}

const LINE_ENDED = 'p, div, li, blockquote, h1, h2, h3, h4, h5, h6';

// White space at either end of the text, tabs excepted: a tab there is the
// author's own (the editor keeps no tab of markup), and a CSV cell that
// begins with one must keep it.
const OUTER_SPACE = /^[^\S\t]+|[^\S\t]+$/g;

// The text of a run of sibling nodes (in a fragment or an element) for
// plainText, before its line ends are tidied: a line break for each br and
// after each block. The nodes are changed on the way. A section read a run
// at a time gives the same text joined.
export function rawPlainText(content) {
  for (const element of content.querySelectorAll('script, style, iframe, object, embed')) element.remove();
  const doc = content.ownerDocument;
  for (const br of content.querySelectorAll('br')) br.replaceWith(doc.createTextNode('\n'));
  for (const block of content.querySelectorAll(LINE_ENDED)) block.append(doc.createTextNode('\n'));
  return content.textContent;
}

// Raw text as plainText gives it: no more than one blank line in a row, no
// white space but tabs at either end.
export const tidyPlainText = (raw) => raw.replace(/\n{3,}/g, '\n\n').replace(OUTER_SPACE, '');

// The HTML as plain text: a line break for each br and after each block,
// no more than one blank line in a row, no white space but tabs at either
// end.
export function plainText(html) {
  return tidyPlainText(rawPlainText(inertContent(html, globalThis.document)));
}

const isFormatted = (run) => run.bold || run.italics || run.underline || run.link;

// What the loss scan asks of a section's reading ({ blocks, warnings }): its
// loss keys, and whether it holds list items, formatted runs and links.
export function readingSummary({ blocks, warnings }) {
  const anyRun = (check) => blocks.some((block) => block.runs.some(check));
  return {
    warnings: [...warnings],
    lists: blocks.some((block) => block.type === 'list-item'),
    formatted: anyRun(isFormatted),
    linked: anyRun((run) => run.link),
  };
}
