// One export's work apart from the dialog: each section read on the page a
// slice at a time, what the chosen format will lose, and the file's content
// in its hand-off form for the host. The document formats are written in the
// export's worker, the text formats on the page from what was read.
import { parseSemanticContent, plainText } from './semantic-content.mjs';
import { cleanSectionContent } from './section-content.mjs';
import { flattenSections } from './document-layout.mjs';
import { exportText } from './text-export.mjs';
import { exportStructured } from './structured-export.mjs';
import { toBase64 } from './base64.mjs';
import { inSlices } from './slices.mjs';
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
// parse(html) reads a section's content as parseSemanticContent does.
export function lossKeys(compiled, format, pageColor, parse = parseSemanticContent) {
  const keys = [];
  const add = (key) => {
    if (!keys.includes(key)) keys.push(key);
  };
  const walk = (sections) => {
    for (const section of sections) {
      if (!section.structural) {
        const { blocks, warnings } = parse(section.content);
        warnings.forEach(add);
        if (!MARKDOWN_FORMATS.has(format) && blocks.some((b) => b.type === 'list-item')) add('list-structure-omitted');
        const runs = blocks.flatMap((b) => b.runs);
        if (PLAIN_FORMATS.has(format) && runs.some(isFormatted)) add('formatting-or-links-omitted');
        if (format === 'rtf' && runs.some((r) => r.link)) add('links-omitted');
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

// The conversion, answering a content it has read before from what it kept.
function remembering(convert) {
  const kept = new Map();
  return (html) => {
    if (!kept.has(html)) kept.set(html, convert(html));
    return kept.get(html);
  };
}

// Reads the compiled manuscript (compiled without cleaning) for an export in
// the format, on the page a slice at a time: each section's content cleaned
// to what the editor shows (in place), then read once by each conversion the
// export needs; each of these steps is one piece of a slice. Resolves to the
// conversions {parse, text, markdown}, which then answer from what they
// read. onProgress(done, total) hears how many steps were done; aborting the
// signal stops between slices.
export async function readSections(compiled, format, { signal, onProgress } = {}) {
  const markdown = MARKDOWN_FORMATS.has(format)
    ? remembering((await loadForExport(markdownModule !== null, loadMarkdown)).convertMarkdown)
    : null;
  const conversions = { parse: remembering(parseSemanticContent), text: remembering(plainText), markdown };
  const needsText = PLAIN_FORMATS.has(format);
  const steps = [];
  for (const section of allSections(compiled)) {
    if (section.content === '') continue;
    steps.push(() => {
      section.content = String(cleanSectionContent(section.content) ?? '');
    });
    if (section.structural) continue;
    steps.push(() => conversions.parse(section.content));
    if (needsText) steps.push(() => conversions.text(section.content));
    if (markdown) steps.push(() => section.content && markdown(section.content));
  }
  await inSlices(steps, (step) => step(), { signal, onProgress });
  return conversions;
}

// The compiled manuscript with each section's content replaced by its text
// (the conversion's result), as the worker writes the text formats from it.
function withTexts(compiled, textOf) {
  const copy = (section) => ({
    ...section,
    content: section.content ? String(textOf(section.content) ?? '') : '',
    children: (section.children || []).map(copy),
  });
  return { ...compiled, sections: compiled.sections.map(copy) };
}

// A text format's file as base64, written on the page.
function textOnPage(compiled, format, conversions) {
  const encoded = (text) => toBase64(new TextEncoder().encode(text));
  if (MARKDOWN_FORMATS.has(format)) return encoded(exportText(compiled, format, conversions.markdown));
  if (format === 'txt') return encoded(exportText(compiled, 'txt', conversions.text));
  return encoded(exportStructured(compiled, format, conversions.text));
}

// The file's content as base64, from the conversions readSections gave,
// written in the export's worker (onStage(stage, fraction) hears its stages;
// aborting the signal ends it). A text format whose worker cannot be had is
// written here instead: it needs nothing the worker loads.
export async function exportContent(compiled, format, layout, conversions, { signal, onStage } = {}) {
  if (DOCUMENT_FORMATS.has(format)) {
    const sections = flattenSections(compiled).map(({ section, depth }) => ({
      section: { title: section.title, synopsis: section.synopsis, notes: section.notes },
      depth,
      blocks: conversions.parse(section.content).blocks,
    }));
    return writeInWorker({ title: compiled.title, format, sections, settings: layout }, { signal, onStage });
  }
  const textOf = MARKDOWN_FORMATS.has(format) ? conversions.markdown : conversions.text;
  try {
    return await writeInWorker({ format, document: withTexts(compiled, textOf) }, { signal, onStage });
  } catch (error) {
    signal?.throwIfAborted();
    return textOnPage(compiled, format, conversions);
  }
}
