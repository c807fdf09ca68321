// Entry of the document-formats bundle, loaded on demand by the export
// dialog: the Markdown conversion, and DOCX, EPUB, RTF and PDF files written
// in the page from a compiled manuscript and the print layout. Bundled at
// build time with its libraries and fonts; it imports nothing at run time.
import { flattenSections, pageLayout, sectionParagraphs } from './document-layout.mjs';
import { writeRtf } from './rtf-writer.mjs';
import { writeEpub } from './epub-writer.mjs';
import { writeDocx } from './docx-writer.mjs';
import { writePdf } from './pdf-writer.mjs';

export { convertMarkdown } from './markdown.mjs';

const FORMATS = new Set(['docx', 'epub', 'rtf', 'pdf']);

// Resolves to the file's bytes (a Uint8Array). toText: section HTML → plain
// text; toRich: section HTML → blocks of runs, or null.
export async function createDocumentFile(compiled, format, toText, settings, toRich) {
  const flat = flattenSections(compiled);
  const layout = pageLayout(settings);
  if (!FORMATS.has(format)) throw new TypeError('Unsupported document format');
  const rich = typeof toRich === 'function';
  const title = String(compiled?.title ?? '');
  if (format === 'pdf') {
    const sections = flat.map((entry) => ({
      ...entry, paragraphs: rich ? sectionParagraphs(entry.section.content, toText, toRich) : null,
    }));
    return writePdf(sections, layout, (section) => String(toText(section.content) ?? ''));
  }
  const sections = flat.map((entry) => ({
    ...entry, paragraphs: sectionParagraphs(entry.section.content, toText, rich ? toRich : null),
  }));
  if (format === 'rtf') return new TextEncoder().encode(writeRtf(sections, layout));
  if (format === 'epub') return writeEpub(title, sections, rich);
  return writeDocx(title, sections, layout);
}
