// The export's worker: writes every format's file off the page's thread. It
// loads the document writers with their fonts when it starts and says so
// ({type: 'ready'} or {type: 'failed', error}); then for each job it reports
// its stages {type: 'stage', id, stage, fraction} and answers {type: 'done',
// id, contentBase64} or {type: 'failed', id, error}. A job is either
// {id, title, format, sectionCount, settings} for DOCX, EPUB, RTF and PDF,
// after its sections came one message each, {id, type: 'section', json}
// (as writeDocumentFile takes them: plain records, no HTML, as JSON), or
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

// The sections received so far, by job.
const received = new Map();

self.addEventListener('message', async ({ data }) => {
  const id = data && data.id;
  if (data?.type === 'section') {
    if (!received.has(id)) received.set(id, []);
    received.get(id).push(JSON.parse(data.json));
    return;
  }
  const sections = received.get(id) ?? [];
  received.delete(id);
  try {
    if (data.document) {
      const bytes = new TextEncoder().encode(writeText(data.format, data.document));
      self.postMessage({ type: 'done', id, contentBase64: toBase64(bytes) });
      return;
    }
    if (sections.length !== data.sectionCount) throw new Error('The export lost some of its sections on the way to be written.');
    const { writeDocumentFile } = await writers;
    const onStage = (stage, fraction) => self.postMessage({ type: 'stage', id, stage, fraction });
    const bytes = await writeDocumentFile(data.title, data.format, sections, data.settings, onStage);
    onStage('encoding the file');
    self.postMessage({ type: 'done', id, contentBase64: toBase64(bytes) });
  } catch (error) {
    self.postMessage({ type: 'failed', id, error: describe(error) });
  }
});
