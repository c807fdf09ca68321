// Editor HTML to Markdown, through Turndown. Bundled into the page set at
// build time (it imports the npm package).
import TurndownService from 'turndown';

const REMOVED = 'script, style, iframe, object, embed, img';
const KEPT_LINK = /^(https?:|mailto:|#)/i;

// One converter serves every call.
const turndown = new TurndownService({ headingStyle: 'atx', bulletListMarker: '-' });

// Turndown escapes Markdown's own syntax in text; the author's literal "<tag"
// and "&name;" would still be read as HTML by every Markdown reader, so they
// are escaped as well and stay text.
const escapeMarkdown = turndown.escape.bind(turndown);
turndown.escape = (text) => escapeMarkdown(text)
  .replace(/<(?=[A-Za-z/!?])/g, '\\<')
  .replace(/&(?=#?[A-Za-z0-9]+;)/g, '\\&');

// html: a section's editor HTML; a second argument (the format) is ignored.
export function convertMarkdown(html) {
  const template = globalThis.document.createElement('template');
  template.innerHTML = html === undefined || html === null ? '' : String(html);
  const content = template.content;
  for (const element of content.querySelectorAll(REMOVED)) element.remove();
  for (const link of content.querySelectorAll('a[href]')) {
    if (!KEPT_LINK.test(link.getAttribute('href').trim())) link.removeAttribute('href');
  }
  // Turndown reads a string in a document of its own; a node it would first
  // clone, which costs more than serialising.
  return turndown.turndown(template.innerHTML);
}
