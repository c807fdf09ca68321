// The export's worker: writes every format's file off the page's thread. It
// loads the document writers with their fonts when it starts and says so
// ({type: 'ready'} or {type: 'failed', error}); then for each job it reports
// its stages {type: 'stage', id, stage, fraction} and answers {type: 'done',
// id, contentBase64} or {type: 'failed', id, error}. A job is either
// {id, title, format, sections, settings} for DOCX, EPUB, RTF and PDF
// (sections as writeDocumentFile takes them: plain records, no HTML), or
// {id, format, document} for the text formats, the compiled manuscript
// whose sections' content is already their text for the format (text jobs
// need no document writers and do not wait for them). The page stops a job
// by ending the worker.
import { toBase64 } from './base64.mjs';
import { exportText } from './text-export.mjs';
import { exportStructured } from './structured-export.mjs';

const describe = (error) => String((error && error.message) || error || 'unknown error');

const writers = import('./document-formats.bundle.mjs');
writers.then(
  () => self.postMessage({ type: 'ready' }),
  (error) => self.postMessage({ type: 'failed', error: describe(error) }),
);

const TEXT_FORMATS = new Set(['txt', 'md', 'multimarkdown']);
const asWritten = (text) => text;

// A text format's file, from sections whose content is their text already.
function writeText(format, document) {
  return TEXT_FORMATS.has(format) ? exportText(document, format, asWritten) : exportStructured(document, format, asWritten);
}

self.addEventListener('message', async ({ data }) => {
  const id = data && data.id;
  try {
    if (data.document) {
      const bytes = new TextEncoder().encode(writeText(data.format, data.document));
      self.postMessage({ type: 'done', id, contentBase64: toBase64(bytes) });
      return;
    }
    const { writeDocumentFile } = await writers;
    const onStage = (stage, fraction) => self.postMessage({ type: 'stage', id, stage, fraction });
    const bytes = await writeDocumentFile(data.title, data.format, data.sections, data.settings, onStage);
    onStage('encoding the file');
    self.postMessage({ type: 'done', id, contentBase64: toBase64(bytes) });
  } catch (error) {
    self.postMessage({ type: 'failed', id, error: describe(error) });
  }
});
