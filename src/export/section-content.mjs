// A section's stored HTML as the editor shows it. Stored content may come
// from a received, synced or older book and hold what the editor never shows
// (links, images, frames, tables); the editor cleans it before showing it,
// and an export is compiled from that very cleaning, so a file holds only
// what the author sees.
import { EDITOR_ELEMENT_NAMES, cleanEditorHtml } from '../app/model/text-content.js';

// The start of a tag, a comment or a declaration that is not one of the
// editor's elements with at most a quoted style attribute. Content without
// one, as the editor saves it, reads the same to every writer before and
// after cleaning (no writer reads style attributes): it is taken as it
// stands, which spares a long book the sanitizer's parsing and serialising.
const OTHER_MARKUP = new RegExp(
  `<(?!/?(?:${EDITOR_ELEMENT_NAMES.join('|')})(?:\\s+style="[^"<>]*")?\\s*/?>)`, 'i');

// Whether the stored HTML holds markup the editor's cleaning would change.
export const needsCleaning = (html) => OTHER_MARKUP.test(html);

// html: a section's stored HTML (null and undefined count as empty).
export function cleanSectionContent(html) {
  const text = html === undefined || html === null ? '' : String(html);
  return needsCleaning(text) ? cleanEditorHtml(text) : text;
}
