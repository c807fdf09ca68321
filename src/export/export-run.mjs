// One export's work apart from the dialog: each section read on the page a
// piece at a time, what the chosen format will lose, and the file's content
// in its hand-off form for the host. Every format is written in the
// export's worker from what was read, and a text format on the page only
// when the worker cannot be had.
import { parseSemanticContent } from './semantic-content.mjs';
import { readSection } from './section-reading.mjs';
import { flattenSections } from './document-layout.mjs';
import { exportText } from './text-export.mjs';
import { exportStructured } from './structured-export.mjs';
import { toBase64 } from './base64.mjs';
import { inPieces } from './slices.mjs';
import { writeInWorker } from './export-worker-client.mjs';
import { loadForExport } from './load-for-export.mjs';

export const FORMATS = [
  { value: 'txt', label: 'Plain text' },
  { value: 'md', label: 'Markdown' },
  { value: 'multimarkdown', label: 'MultiMarkdown' },
  { value: 'csv', label: 'CSV' },
  { value: 'opml', label: 'OPML' },
  { value: 'fdx', label: 'Final Draft' },
  { value: 'docx', label: 'Word DOCX' },
  { value: 'epub', label: 'EPUB' },
  { value: 'rtf', label: 'RTF' },
  { value: 'pdf', label: 'PDF' },
];

const DOCUMENT_FORMATS = new Set(['docx', 'epub', 'rtf', 'pdf']);
const MARKDOWN_FORMATS = new Set(['md', 'multimarkdown']);
const PLAIN_FORMATS = new Set(['txt', 'csv', 'opml', 'fdx']);
const MARKDOWN_MODULE = '/export/markdown.bundle.mjs';

const isFormatted = (run) => run.bold || run.italics || run.underline || run.link;

// The loss keys of an export of the compiled manuscript in the format, in the
// order first met: what the content holds that the format cannot carry.
// readingOf(section) gives a section's content as parseSemanticContent reads
// it.
export function lossKeys(compiled, format, pageColor, readingOf = (section) => parseSemanticContent(section.content)) {
  const keys = [];
  const add = (key) => {
    if (!keys.includes(key)) keys.push(key);
  };
  const walk = (sections) => {
    for (const section of sections) {
      if (!section.structural) {
        const { blocks, warnings } = readingOf(section);
        warnings.forEach(add);
        if (!MARKDOWN_FORMATS.has(format) && blocks.some((b) => b.type === 'list-item')) add('list-structure-omitted');
        const anyRun = (check) => blocks.some((b) => b.runs.some(check));
        if (PLAIN_FORMATS.has(format) && anyRun(isFormatted)) add('formatting-or-links-omitted');
        if (format === 'rtf' && anyRun((r) => r.link)) add('links-omitted');
      }
      walk(section.children);
    }
  };
  walk(compiled.sections);
  if (format === 'fdx') add('screenplay-elements-mapped-to-action');
  if (format === 'rtf' && String(pageColor).toLowerCase() !== '#ffffff') add('rtf-page-color-unsupported');
  return keys;
}

export const lossQuestion = (keys) => `This export may change or omit: ${keys.join(', ')}. Continue?`;

export const extensionFor = (format) => (format === 'multimarkdown' ? 'md' : format);

export const labelOf = (format) => (FORMATS.find((f) => f.value === format) || { label: format }).label;

// The Markdown conversion's module, loading or loaded. The export dialog
// starts the load when it opens, so that a Markdown export does not wait for
// it; a load that failed is forgotten, and the next export loads it again
// under a fresh address (the engine answers a failed address with its old
// failure).
let markdownModule = null;
let failedLoads = 0;
export function loadMarkdown() {
  if (!markdownModule) {
    const loading = import(failedLoads ? `${MARKDOWN_MODULE}?attempt=${failedLoads + 1}` : MARKDOWN_MODULE);
    markdownModule = loading;
    loading.catch(() => {
      if (markdownModule === loading) {
        markdownModule = null;
        failedLoads += 1;
      }
    });
  }
  return markdownModule;
}

// Every section of the compiled manuscript depth-first, structural ones included.
function allSections(compiled) {
  const out = [];
  const walk = (sections) => {
    for (const section of sections) {
      out.push(section);
      walk(section.children || []);
    }
  };
  walk(compiled.sections);
  return out;
}

// Reads the compiled manuscript (compiled without cleaning) for an export in
// the format, on the page a piece at a time (see readSection): each
// section's content cleaned to what the editor shows and read into blocks of
// runs, and as the format needs into plain text or Markdown. Resolves to
// the reading, whose of(section) answers { blocks, warnings, text } for a
// section of the manuscript (text: the section's text in the format, for the
// text formats). onProgress(done, total) hears how many sections were read;
// aborting the signal stops between slices.
export async function readSections(compiled, format, { signal, onProgress } = {}) {
  const convertMarkdown = MARKDOWN_FORMATS.has(format)
    ? (await loadForExport(markdownModule !== null, loadMarkdown)).convertMarkdown
    : null;
  const wanted = { text: PLAIN_FORMATS.has(format), markup: convertMarkdown !== null };
  const sections = allSections(compiled);
  const readings = new Map();
  const empty = { blocks: [], warnings: [], text: '' };
  function* pieces() {
    for (const [index, section] of sections.entries()) {
      const html = String(section.content ?? '');
      if (html === '') {
        readings.set(section, empty);
        continue;
      }
      const steps = readSection(html, wanted);
      let step = steps.next();
      for (; !step.done; step = steps.next()) yield [index, sections.length];
      const reading = step.value;
      if (convertMarkdown) {
        // The conversion of one section is one piece.
        yield [index, sections.length];
        reading.text = String(convertMarkdown(reading.markup) ?? '');
      }
      delete reading.markup;
      readings.set(section, reading);
      yield [index + 1, sections.length];
    }
  }
  await inPieces(pieces(), { signal, onProgress });
  return { of: (section) => readings.get(section) ?? empty };
}

// The compiled manuscript with each section's content replaced by its text
// in the format, as the worker writes the text formats from it.
function withTexts(compiled, reading) {
  const copy = (section) => ({
    ...section,
    content: section.content ? reading.of(section).text : '',
    children: (section.children || []).map(copy),
  });
  return { ...compiled, sections: compiled.sections.map(copy) };
}

// A text format's file as base64, written on the page from sections whose
// content is their text already.
function textOnPage(document, format) {
  const asWritten = (text) => text;
  const text = format === 'txt' || MARKDOWN_FORMATS.has(format)
    ? exportText(document, format, asWritten)
    : exportStructured(document, format, asWritten);
  return toBase64(new TextEncoder().encode(text));
}

// The file's content as base64, from the reading readSections gave,
// written in the export's worker (onStage(stage, fraction) hears its stages;
// aborting the signal ends it). A text format whose worker cannot be had is
// written here instead: it needs nothing the worker loads.
export async function exportContent(compiled, format, layout, reading, { signal, onStage } = {}) {
  if (DOCUMENT_FORMATS.has(format)) {
    const sections = flattenSections(compiled).map(({ section, depth }) => ({
      section: { title: section.title, synopsis: section.synopsis, notes: section.notes },
      depth,
      blocks: reading.of(section).blocks,
    }));
    return writeInWorker({ title: compiled.title, format, sections, settings: layout }, { signal, onStage });
  }
  const document = withTexts(compiled, reading);
  try {
    return await writeInWorker({ format, document }, { signal, onStage });
  } catch (error) {
    signal?.throwIfAborted();
    return textOnPage(document, format);
  }
}
