// Editor HTML to Markdown, through Turndown. Bundled into the page set at
// build time (it imports the npm package).
import TurndownService from 'turndown';
import { allowedLink } from './export-link.mjs';
import { escapeMarkdownLine, MARKDOWN_TAB } from './markdown-escape.mjs';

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

// html: a section's editor HTML; a second argument (the format) is ignored.
export function convertMarkdown(html) {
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
  // Turndown reads a string in a document of its own; a node it would first
  // clone, which costs more than serialising.
  return turndown.turndown(template.innerHTML);
}
