// Editor HTML to Markdown, through Turndown. Bundled into the page set at
// build time (it imports the npm package).
import TurndownService from 'turndown';
import { allowedLink } from './export-link.mjs';
import { escapeMarkdownLine, MARKDOWN_TAB } from './markdown-escape.mjs';
import { nodesForNextPiece } from './text-pieces.mjs';

const REMOVED = 'script, style, iframe, object, embed, img';
// Stands for one tab of the content while Turndown runs, which would collapse
// a tab in the text into a space. It holds a letter, since Turndown drops
// elements without text.
const TAB_MARK = 'zelto-tab';

// One converter serves every call.
const turndown = new TurndownService({ headingStyle: 'atx', bulletListMarker: '-' });

// The text of content is escaped by the same rule as titles and planning
// text: the author's literal "<tag", "&name;", "1)" or "*" stays text.
turndown.escape = escapeMarkdownLine;
turndown.addRule('tab', { filter: TAB_MARK, replacement: () => MARKDOWN_TAB });

// Every tab of the content's text as a tab mark.
function markTabs(content) {
  const doc = content.ownerDocument;
  const walker = doc.createTreeWalker(content, NodeFilter.SHOW_TEXT);
  const withTabs = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) if (node.data.includes('\t')) withTabs.push(node);
  for (const node of withTabs) {
    const pieces = node.data.split('\t');
    const replacement = [];
    pieces.forEach((piece, i) => {
      if (i > 0) {
        const mark = doc.createElement(TAB_MARK);
        mark.textContent = 't';
        replacement.push(mark);
      }
      if (piece) replacement.push(doc.createTextNode(piece));
    });
    node.replaceWith(...replacement);
  }
}

// The content of the HTML as Turndown is to read it: what no writer keeps
// taken out, links by the writers' rule, tabs marked.
function preparedContent(html) {
  const template = globalThis.document.createElement('template');
  template.innerHTML = html === undefined || html === null ? '' : String(html);
  const content = template.content;
  for (const element of content.querySelectorAll(REMOVED)) element.remove();
  // An element of the mark's name in the content itself is only its text.
  for (const element of content.querySelectorAll(TAB_MARK)) element.replaceWith(...element.childNodes);
  // The same link rule as every other writer: a link that the export warns
  // about is written as its text alone; a kept one in its normal form.
  for (const link of content.querySelectorAll('a[href]')) {
    const href = allowedLink(link.getAttribute('href'));
    if (href) link.setAttribute('href', href);
    else link.removeAttribute('href');
  }
  markTabs(content);
  return content;
}

// Turndown reads a string in a document of its own; a node it would first
// clone, which costs more than serialising.
const converted = (holder) => turndown.turndown(holder.innerHTML);

// html: a section's editor HTML; a second argument (the format) is ignored.
export function convertMarkdown(html) {
  const content = preparedContent(html);
  const holder = content.ownerDocument.createElement('div');
  holder.append(content);
  return converted(holder);
}

// Blocks a conversion may be cut between: Turndown writes each apart from
// what is around it, with a blank line before and after.
const CUT_BLOCKS = new Set(['P', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'UL', 'OL', 'BLOCKQUOTE', 'PRE', 'HR']);
const isCutBlock = (node) => node?.nodeType === 1 && CUT_BLOCKS.has(node.nodeName);
const isBlank = (node) => node?.nodeType === 3 && node.data.trim() === '';

// Whether the content may be cut before nodes[i]: between two such blocks,
// blank text between them aside.
function mayCutBefore(nodes, i) {
  if (!isCutBlock(nodes[i])) return false;
  let before = i - 1;
  while (before >= 0 && isBlank(nodes[before])) before -= 1;
  return isCutBlock(nodes[before]);
}

// A paragraph of its own at each cut of a piece: Turndown joins it to the
// piece's blocks as it joins any two blocks, and trims only the ends of its
// whole output, so what lies between the marks is the piece's Markdown as
// the whole conversion writes it.
const CUT_MARK = 'zeltocut';

// A piece's own Markdown from its conversion between the cut marks (before
// it when `after`, behind it when `before`): as the whole conversion has it,
// ending in the blank line before the next piece's first block; '' for a
// piece of blank blocks alone; null for anything else.
function pieceMarkdown(markdown, after, before) {
  const [leading, trailing] = [`${CUT_MARK}\n\n`, `\n\n${CUT_MARK}`];
  if (markdown === (after && before ? `${CUT_MARK}\n\n${CUT_MARK}` : CUT_MARK) && (after || before)) return '';
  let own = markdown;
  if (after) {
    if (!own.startsWith(leading)) return null;
    own = own.slice(leading.length);
  }
  if (before) {
    if (!own.endsWith(trailing)) return null;
    own = `${own.slice(0, -trailing.length)}\n\n`;
  }
  return own;
}

// The conversion of convertMarkdown a piece at a time: a generator that
// converts some of the top-level blocks on each step (cut only between
// blocks, see mayCutBefore) and returns the whole Markdown, the same text
// convertMarkdown gives. A section of thousands of words takes tens of
// milliseconds to convert at once. `nodes`: the top-level nodes of every
// piece (at the least; the first piece's otherwise, the rest following the
// time the last ones took).
export function* convertMarkdownInPieces(html, { nodes: fixed = null } = {}) {
  const content = preparedContent(html);
  const doc = content.ownerDocument;
  const nodes = [...content.childNodes];
  const mark = () => {
    const paragraph = doc.createElement('p');
    paragraph.textContent = CUT_MARK;
    return paragraph;
  };
  const pieces = [];
  let count = Math.max(1, fixed ?? 8);
  for (let start = 0; start < nodes.length;) {
    const started = performance.now();
    let end = Math.min(nodes.length, start + count);
    while (end < nodes.length && !mayCutBefore(nodes, end)) end += 1;
    const holder = doc.createElement('div');
    if (start > 0) holder.append(mark());
    holder.append(...nodes.slice(start, end));
    if (end < nodes.length) holder.append(mark());
    pieces.push(pieceMarkdown(converted(holder), start > 0, end < nodes.length));
    // Not what the marks make of any piece: converted whole instead.
    if (pieces.at(-1) === null) return convertMarkdown(html);
    if (fixed === null) count = nodesForNextPiece(performance.now() - started, end - start);
    start = end;
    if (start < nodes.length) yield;
  }
  // Turndown's own trimming of its whole output.
  return pieces.join('').replace(/^[\t\r\n]+/, '').replace(/[\t\r\n\s]+$/, '');
}
