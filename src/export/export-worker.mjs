// The export's worker: writes DOCX, EPUB, RTF and PDF files off the page's
// thread. It loads the document writers with their fonts when it starts and
// says so ({type: 'ready'} or {type: 'failed', error}); then for each job
// {id, title, format, sections, settings} (sections as writeDocumentFile
// takes them: plain records, no HTML) it reports its stages
// {type: 'stage', id, stage, fraction} and answers {type: 'done', id,
// contentBase64} or {type: 'failed', id, error}. The page stops a job by
// ending the worker.
import { toBase64 } from './base64.mjs';

const describe = (error) => String((error && error.message) || error || 'unknown error');

const writers = import('./document-formats.bundle.mjs');
writers.then(
  () => self.postMessage({ type: 'ready' }),
  (error) => self.postMessage({ type: 'failed', error: describe(error) }),
);

self.addEventListener('message', async ({ data }) => {
  const id = data && data.id;
  try {
    const { writeDocumentFile } = await writers;
    const onStage = (stage, fraction) => self.postMessage({ type: 'stage', id, stage, fraction });
    const bytes = await writeDocumentFile(data.title, data.format, data.sections, data.settings, onStage);
    onStage('encoding the file');
    self.postMessage({ type: 'done', id, contentBase64: toBase64(bytes) });
  } catch (error) {
    self.postMessage({ type: 'failed', id, error: describe(error) });
  }
});
