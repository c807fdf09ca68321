// One export's work apart from the dialog: what the chosen format will lose,
// the file's bytes, and their hand-off form for the host.
import { parseSemanticContent, plainText, richParagraphs } from './semantic-content.mjs';
import { exportText } from './text-export.mjs';
import { exportStructured } from './structured-export.mjs';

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
const DOCUMENT_FORMATS_MODULE = '/export/document-formats.bundle.mjs';

const isFormatted = (run) => run.bold || run.italics || run.underline || run.link;

// The loss keys of an export of the compiled manuscript in the format, in the
// order first met: what the content holds that the format cannot carry.
export function lossKeys(compiled, format, pageColor) {
  const keys = [];
  const add = (key) => {
    if (!keys.includes(key)) keys.push(key);
  };
  const walk = (sections) => {
    for (const section of sections) {
      if (!section.structural) {
        const { blocks, warnings } = parseSemanticContent(section.content);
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

const labelOf = (format) => (FORMATS.find((f) => f.value === format) || { label: format }).label;

// The document-formats module, loading or loaded. The export dialog starts
// the load when it opens, so that a document or Markdown export does not wait
// for it; a load that failed is forgotten, and the next export loads it again
// under a fresh address (the engine answers a failed address with its old
// failure).
let documentFormats = null;
let failedLoads = 0;
export function loadDocumentFormats() {
  if (!documentFormats) {
    const loading = import(failedLoads ? `${DOCUMENT_FORMATS_MODULE}?attempt=${failedLoads + 1}` : DOCUMENT_FORMATS_MODULE);
    documentFormats = loading;
    loading.catch(() => {
      if (documentFormats === loading) {
        documentFormats = null;
        failedLoads += 1;
      }
    });
  }
  return documentFormats;
}

// The module for an export. A load that the dialog started and that fails
// while the export waits for it is tried once more; a load that had failed
// before is simply started again. The export's own load's failure is its error.
async function documentFormatsForExport() {
  const started = documentFormats;
  try {
    return await loadDocumentFormats();
  } catch (error) {
    if (!started) throw error;
    return loadDocumentFormats();
  }
}

// The file's bytes. The document-formats module is needed only for the
// formats that use it.
export async function exportBytes(compiled, format, layout) {
  const utf8 = (text) => new TextEncoder().encode(text);
  if (DOCUMENT_FORMATS.has(format)) {
    const module = await documentFormatsForExport();
    if (typeof module.createDocumentFile !== 'function') {
      throw new Error(`${labelOf(format)} export is not available in this build.`);
    }
    const bytes = await module.createDocumentFile(compiled, format, plainText, layout, richParagraphs);
    return bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  }
  if (MARKDOWN_FORMATS.has(format)) {
    const { convertMarkdown } = await documentFormatsForExport();
    return utf8(exportText(compiled, format, convertMarkdown));
  }
  if (format === 'txt') return utf8(exportText(compiled, 'txt', plainText));
  return utf8(exportStructured(compiled, format, plainText));
}

// Standard base64 with padding, built from slices of at most 0x8000 bytes.
export function toBase64(bytes) {
  const pieces = [];
  for (let i = 0; i < bytes.length; i += 0x8000) {
    pieces.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));
  }
  return btoa(pieces.join(''));
}
