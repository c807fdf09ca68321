// The text formats' files from a compiled manuscript whose sections' content
// is their text already, as both the page and the export's worker write them,
// and the manuscript with each section's content put in its place.
import { exportText } from './text-export.mjs';
import { exportStructured } from './structured-export.mjs';

const LINE_FORMATS = new Set(['txt', 'md', 'multimarkdown']);
const asWritten = (text) => text;

// The file's text: plain text and Markdown line by line, the rest (CSV,
// OPML, FDX) as their structure.
export function writeTextFormat(document, format) {
  return LINE_FORMATS.has(format) ? exportText(document, format, asWritten) : exportStructured(document, format, asWritten);
}

// The compiled manuscript with each section's content replaced by
// contentOf(section), its children's too.
export function withSectionContents(document, contentOf) {
  const copy = (section) => ({ ...section, content: contentOf(section), children: (section.children || []).map(copy) });
  return { ...document, sections: document.sections.map(copy) };
}
