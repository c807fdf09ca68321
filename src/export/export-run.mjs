// One export's work apart from the dialog: each section read (in the
// export's worker, or on the page a piece at a time where the worker cannot
// read it as the editor shows it), what the chosen format will lose, and the
// file's content in its hand-off form for the host. Every format is written
// in the export's worker from what was read, and a text format on the page
// only when the worker cannot be had.
import { parseSemanticContent, readingSummary } from './semantic-content.mjs';
import { readSection } from './section-reading.mjs';
import { flattenSections } from './document-layout.mjs';
import { withSectionContents, writeTextFormat } from './text-formats.mjs';
import { toBase64 } from './base64.mjs';
import { inPieces } from './slices.mjs';
import { keepInWorker, readInWorker, writeInWorker } from './export-worker-client.mjs';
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

// The loss keys of an export of the compiled manuscript in the format, in the
// order first met: what the content holds that the format cannot carry.
// summaryOf(section) gives the readingSummary of a section's content.
export function lossKeys(compiled, format, pageColor,
  summaryOf = (section) => readingSummary(parseSemanticContent(section.content))) {
  const keys = [];
  const add = (key) => {
    if (!keys.includes(key)) keys.push(key);
  };
  const walk = (sections) => {
    for (const section of sections) {
      if (!section.structural) {
        const { warnings, lists, formatted, linked } = summaryOf(section);
        warnings.forEach(add);
        if (!MARKDOWN_FORMATS.has(format) && lists) add('list-structure-omitted');
        if (PLAIN_FORMATS.has(format) && formatted) add('formatting-or-links-omitted');
        if (format === 'rtf' && linked) add('links-omitted');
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

// Reads the compiled manuscript for an export in the format on the page, a
// piece at a time (see readSection): each section's content cleaned to what
// the editor shows and read into blocks of runs, and as the format needs
// into plain text or Markdown. Resolves to a reading as readSections gives
// it, held on the page.
async function readOnPage(compiled, format, { signal, onProgress } = {}) {
  const convertMarkdownInPieces = MARKDOWN_FORMATS.has(format)
    ? (await loadForExport(markdownModule !== null, loadMarkdown)).convertMarkdownInPieces
    : null;
  const wanted = { text: PLAIN_FORMATS.has(format), markup: convertMarkdownInPieces !== null };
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
      if (convertMarkdownInPieces) {
        const converting = convertMarkdownInPieces(reading.markup);
        let converted = converting.next();
        for (; !converted.done; converted = converting.next()) yield [index, sections.length];
        reading.text = String(converted.value ?? '');
      }
      delete reading.markup;
      readings.set(section, reading);
      yield [index + 1, sections.length];
    }
  }
  await inPieces(pieces(), { signal, onProgress });
  const of = (section) => readings.get(section) ?? empty;
  return { of, summaryOf: (section) => readingSummary(of(section)) };
}

const EMPTY_SUMMARY = readingSummary({ blocks: [], warnings: [] });

// Reads the compiled manuscript (compiled without cleaning) for an export in
// the format: each section's content as the editor's cleaning shows it, read
// into blocks of runs and, for the text formats, its text in the format.
// The export's worker reads what it can read as the editor shows it and
// keeps it for the file; the page then reads the rest a piece at a time and
// hands it to the worker (and the Markdown formats wholly, whose conversion
// runs on the page; a text format when the worker cannot be had). Resolves
// to the reading: summaryOf(section) answers a section's readingSummary,
// and of(section) its { blocks, warnings, text } unless `bring` is false
// (then the readings stay in the worker). onProgress(done, total) hears how
// far it got; aborting the signal stops it.
export async function readSections(compiled, format, { signal, onProgress, bring = true } = {}) {
  if (MARKDOWN_FORMATS.has(format)) return readOnPage(compiled, format, { signal, onProgress });
  const sections = allSections(compiled);
  const contents = sections.map((section) => String(section.content ?? ''));
  const wanted = { text: PLAIN_FORMATS.has(format) };
  let answer;
  try {
    answer = await readInWorker(contents.map((html) => html || null), {
      text: wanted.text, bring, signal, onStage: (stage, fraction) => onProgress?.(fraction, 1),
    });
  } catch (error) {
    signal?.throwIfAborted();
    if (DOCUMENT_FORMATS.has(format)) throw error;
    return readOnPage(compiled, format, { signal, onProgress });
  }
  // What the worker left is read on the page and handed to it.
  const onPage = new Map();
  function* pieces() {
    for (const [index, html] of contents.entries()) {
      if (html === '' || answer.summaries[index]) continue;
      const reading = yield* readSection(html, wanted);
      onPage.set(index, reading);
      keepInWorker(answer.worker, answer.id, index, reading);
      yield;
    }
  }
  await inPieces(pieces(), { signal });
  const indexOf = new Map(sections.map((section, index) => [section, contents[index] === '' ? null : index]));
  const brought = new Map();
  const of = (section) => {
    const index = indexOf.get(section) ?? null;
    if (index === null) return { blocks: [], warnings: [], text: '' };
    if (onPage.has(index)) return onPage.get(index);
    if (!answer.readings) throw new TypeError('The readings were left in the export worker');
    if (!brought.has(index)) brought.set(index, JSON.parse(answer.readings[index]));
    return brought.get(index);
  };
  const summaryOf = (section) => {
    const index = indexOf.get(section) ?? null;
    if (index === null) return EMPTY_SUMMARY;
    return onPage.has(index) ? readingSummary(onPage.get(index)) : answer.summaries[index];
  };
  return { of, summaryOf, inWorker: { id: answer.id, indexOf } };
}

// The compiled manuscript with each section's content replaced by its text
// in the format, from the reading.
const withTexts = (compiled, reading) =>
  withSectionContents(compiled, (section) => (section.content ? reading.of(section).text : ''));

// A text format's file as base64, written on the page from the reading.
function textOnPage(compiled, format, reading) {
  return toBase64(new TextEncoder().encode(writeTextFormat(withTexts(compiled, reading), format)));
}

// The file's content as base64, from the reading readSections gave,
// written in the export's worker (onStage(stage, fraction) hears its stages;
// aborting the signal ends it). A text format whose worker cannot be had is
// written here instead: it needs nothing the worker loads.
export async function exportContent(compiled, format, layout, reading, { signal, onStage } = {}) {
  const held = reading.inWorker;
  if (DOCUMENT_FORMATS.has(format)) {
    if (!held) throw new TypeError('A document format is written from a reading held in the export worker');
    const sections = flattenSections(compiled).map(({ section, depth }) => ({
      section: { title: section.title, synopsis: section.synopsis, notes: section.notes },
      depth,
      index: held.indexOf.get(section) ?? null,
    }));
    return writeInWorker({ title: compiled.title, format, sections, settings: layout, reading: held.id }, { signal, onStage });
  }
  try {
    // The worker writes from the readings it holds, named by index.
    if (held) {
      const document = withSectionContents(compiled, (section) => held.indexOf.get(section) ?? '');
      return await writeInWorker({ format, document, reading: held.id }, { signal, onStage });
    }
    return await writeInWorker({ format, document: withTexts(compiled, reading) }, { signal, onStage });
  } catch (error) {
    signal?.throwIfAborted();
    // The worker cannot be had: the file is written here, from the page's
    // own reading.
    const onPage = held ? await readOnPage(compiled, format, { signal }) : reading;
    return textOnPage(compiled, format, onPage);
  }
}
