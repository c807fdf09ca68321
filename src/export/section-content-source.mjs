// Entry of the section-content bundle: a section's stored HTML as the editor
// shows it. Stored content may come from a received, synced or older book and
// hold what the editor never shows (links, images, frames, tables); the editor
// cleans it with its allowlist before showing it, and an export is compiled
// from the very same cleaning, so a file holds only what the author sees.
// Bundled at build time with DOMPurify (the page's pinned sanitizer).
import DOMPurify from 'dompurify';

// The editor's own allowlist: the formatting elements it makes. The text of
// any other element stays, except where the sanitizer drops an element with
// its content (scripts, styles, frames, media, a table's head), as it does in
// the editor. The editor also keeps a style attribute holding its formatting
// properties; no export reads style attributes, so none is kept here.
const EDITOR_ELEMENT_NAMES = Object.freeze([
  'p', 'div', 'br', 'b', 'strong', 'i', 'em', 'u', 'ul', 'ol', 'li',
  'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'span', 'blockquote',
]);

const CONFIG = Object.freeze({
  ALLOWED_TAGS: EDITOR_ELEMENT_NAMES,
  ALLOWED_ATTR: [],
  ALLOW_DATA_ATTR: false,
  ALLOW_ARIA_ATTR: false,
  ALLOW_UNKNOWN_PROTOCOLS: false,
});

// html: a section's stored HTML (null and undefined count as empty); answers
// the cleaned HTML.
export function cleanSectionContent(html) {
  if (!DOMPurify.isSupported) throw new Error('The HTML sanitizer is not available.');
  return DOMPurify.sanitize(html === undefined || html === null ? '' : String(html), CONFIG);
}
