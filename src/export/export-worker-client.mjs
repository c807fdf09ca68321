// The page's side of the export's worker (export-worker.mjs), which writes
// DOCX, EPUB, RTF and PDF files off the page's thread. One worker at a time:
// started when the export dialog opens so that its writers and fonts load
// while the author chooses, ended when the dialog closes or an export is
// cancelled.
import { loadForExport } from './load-for-export.mjs';
import { inSlices } from './slices.mjs';

const WORKER_URL = '/export/export-worker.mjs';

const loadError = (text) => new Error(`Could not load the document writers: ${text}`);

let current = null;
let lastJob = 0;

function forget(entry) {
  if (current !== entry) return;
  current = null;
  entry.worker.terminate();
}

// Starts the worker once; resolves to it when its writers have loaded. A
// worker whose writers failed to load is ended and forgotten, so that the
// next call starts a fresh one.
export function startExportWorker() {
  if (!current) {
    const worker = new Worker(WORKER_URL, { type: 'module' });
    const entry = { worker, ready: null };
    entry.ready = new Promise((resolve, reject) => {
      worker.addEventListener('message', ({ data }) => {
        if (data?.type === 'ready') resolve(worker);
        else if (data?.type === 'failed' && data.id === undefined) reject(loadError(String(data.error)));
      });
      worker.addEventListener('error', (event) => reject(loadError(event.message || 'the export worker did not start')));
    });
    entry.ready.catch(() => forget(entry));
    current = entry;
  }
  return current.ready;
}

// Ends the worker (a running job is dropped); given a worker, only when
// that one is still the current one.
export function stopExportWorker(worker) {
  if (current && (worker === undefined || current.worker === worker)) forget(current);
}

// The promise's outcome, or the signal's reason once it is aborted first.
function untilAborted(promise, signal) {
  if (!signal) return promise;
  return new Promise((resolve, reject) => {
    const onAbort = () => reject(signal.reason);
    if (signal.aborted) onAbort();
    signal.addEventListener('abort', onAbort, { once: true });
    promise.then(resolve, reject).finally(() => signal.removeEventListener('abort', onAbort));
  });
}

// Writes one file in the worker: job {title, format, sections, settings} as
// writeDocumentFile takes them, or {format, document} for a text format.
// Resolves to the file's content as base64; onStage(stage, fraction) hears
// the worker's stages. The sections go to the worker one message each, in
// slices, so that copying a long book's runs never holds the page up; each
// as JSON text, which both engines copy far faster than its many records.
// Aborting the signal ends the worker and rejects with the signal's reason.
export async function writeInWorker(job, { signal, onStage = () => {} } = {}) {
  const worker = await untilAborted(loadForExport(current !== null, startExportWorker), signal);
  lastJob += 1;
  const id = lastJob;
  const { sections, ...rest } = job;
  const answer = new Promise((resolve, reject) => {
    const finish = () => {
      worker.removeEventListener('message', onMessage);
      worker.removeEventListener('error', onError);
      signal?.removeEventListener('abort', onAbort);
    };
    function onMessage({ data }) {
      if (data?.id !== id) return;
      if (data.type === 'stage') {
        onStage(String(data.stage), data.fraction);
        return;
      }
      finish();
      if (data.type === 'done') resolve(data.contentBase64);
      else reject(new Error(String(data.error)));
    }
    function onError(event) {
      finish();
      stopExportWorker(worker);
      reject(new Error(`The export stopped: ${event.message || 'the export worker failed'}`));
    }
    function onAbort() {
      finish();
      stopExportWorker(worker);
      reject(signal.reason);
    }
    worker.addEventListener('message', onMessage);
    worker.addEventListener('error', onError);
    signal?.addEventListener('abort', onAbort);
  });
  // An abort while the sections are sent is answered by onAbort.
  answer.catch(() => {});
  if (Array.isArray(sections)) {
    try {
      await inSlices(sections, (section) => worker.postMessage({ id, type: 'section', json: JSON.stringify(section) }), { signal });
    } catch (error) {
      if (signal?.aborted) return answer;
      stopExportWorker(worker);
      throw error;
    }
    worker.postMessage({ id, ...rest, sectionCount: sections.length });
  } else {
    worker.postMessage({ id, ...rest });
  }
  return answer;
}
