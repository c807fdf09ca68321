// Entry of the document-formats bundle, which the export's worker loads (and
// the tests load in the page and in Node): DOCX, EPUB, RTF and PDF files
// written from a compiled manuscript, or from its sections already turned
// into paragraphs, and the print layout. Bundled at build time with its
// libraries and fonts; it imports nothing at run time and needs no DOM.
import { flattenSections, pageLayout, sectionParagraphs } from './document-layout.mjs';
import { rtfPieces } from './rtf-writer.mjs';
import { writeEpub } from './epub-writer.mjs';
import { writeDocx } from './docx-writer.mjs';
import { writePdf } from './pdf-writer.mjs';
import { joinedGivingWay } from './give-way.mjs';

const FORMATS = new Set(['docx', 'epub', 'rtf', 'pdf']);

const noStage = () => {};
const noWay = () => undefined;

// sections: [{section, depth, paragraphs}]; rich: whether paragraphs came
// from the rich conversion; plainOf(section) gives a section's plain text for
// a PDF without paragraphs. onStage(text, fraction) hears how far it got;
// between() is called between pieces of an RTF's or a PDF's work and
// answers nothing or a promise to wait for before the next piece.
async function writeSections(title, format, sections, layout, rich, plainOf, onStage, between = noWay) {
  if (format === 'pdf') return writePdf(sections, layout, plainOf, onStage, between);
  onStage(format === 'rtf' ? 'writing the file' : 'building the document');
  if (format === 'rtf') return new TextEncoder().encode(await joinedGivingWay(rtfPieces(sections, layout), between));
  if (format === 'epub') return writeEpub(title, sections, rich);
  return writeDocx(title, sections, layout, onStage);
}

// Resolves to the file's bytes (a Uint8Array). toText: section HTML → plain
// text; toRich: section HTML → blocks of runs, or null.
export async function createDocumentFile(compiled, format, toText, settings, toRich) {
  const flat = flattenSections(compiled);
  const layout = pageLayout(settings);
  if (!FORMATS.has(format)) throw new TypeError('Unsupported document format');
  const rich = typeof toRich === 'function';
  const title = String(compiled?.title ?? '');
  const sections = flat.map((entry) => ({
    ...entry,
    paragraphs: format === 'pdf' && !rich ? null : sectionParagraphs(entry.section.content, toText, rich ? toRich : null),
  }));
  return writeSections(title, format, sections, layout, rich, (section) => String(toText(section.content) ?? ''), noStage);
}

// The file's bytes from sections already turned into rich paragraphs, as the
// export's worker receives them: sections [{section: {title, synopsis, notes},
// depth, blocks}] in the order flattenSections gives them, blocks as the rich
// conversion gives them. onStage(text, fraction) hears how far it got;
// between() is called between pieces of the work (see writeSections).
export async function writeDocumentFile(title, format, sections, settings, onStage = noStage, between = noWay) {
  const layout = pageLayout(settings);
  if (!FORMATS.has(format)) throw new TypeError('Unsupported document format');
  const withParagraphs = (sections ?? []).map(({ section, depth, blocks }) => ({
    section, depth, paragraphs: sectionParagraphs(blocks, null, (given) => given),
  }));
  return writeSections(String(title ?? ''), format, withParagraphs, layout, true, () => '', onStage, between);
}
