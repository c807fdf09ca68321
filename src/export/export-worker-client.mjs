// The page's side of the export's worker (export-worker.mjs), which reads
// the sections and writes every format's file off the page's thread. One
// worker at a time: started when the export dialog opens so that its
// writers and fonts load while the author chooses, ended when the dialog
// closes or an export is cancelled.
import { loadForExport } from './load-for-export.mjs';
import { afterNextFrame, inSlices } from './slices.mjs';
import { pieceEnd } from './text-pieces.mjs';

const WORKER_URL = '/export/export-worker.mjs';

const loadError = (text) => new Error(`Could not load the document writers: ${text}`);

let current = null;
let lastJob = 0;
// Requests sent and not answered yet.
let working = 0;

// While the worker has work in hand, it hears of the author's key and
// pointer presses and of the frame that shows each: it waits in between,
// so that the frame is drawn without the export beside it (see
// give-way.mjs).
function tellInput() {
  if (!current || working === 0 || typeof requestAnimationFrame !== 'function') return;
  const { worker } = current;
  worker.postMessage({ type: 'input' });
  afterNextFrame().then(() => worker.postMessage({ type: 'drawn' }));
}
for (const type of ['keydown', 'pointerdown']) globalThis.addEventListener?.(type, tellInput, { capture: true, passive: true });

// Ends the entry's worker; what it was asked fails with the reason, and
// so does what it is asked later.
function forget(entry, reason) {
  if (current !== entry) return;
  current = null;
  entry.worker.terminate();
  entry.failure = reason;
  for (const fail of [...entry.waiting]) fail(reason);
}

// The current worker's entry, started once: { worker, ready, waiting,
// failure }: ready resolves to the worker when its writers have loaded;
// waiting holds a failing function for each request not answered yet (a
// request leaves it when answered: a worker serves many exports while its
// dialog is open, and a request held after its answer would keep its
// file's content); failure is why the worker was ended, once it was. A
// worker whose writers failed to load is ended and forgotten, so that the
// next call starts a fresh one.
function startEntry() {
  if (!current) {
    const worker = new Worker(WORKER_URL, { type: 'module' });
    const entry = { worker, ready: null, waiting: new Set() };
    entry.ready = new Promise((resolve, reject) => {
      worker.addEventListener('message', ({ data }) => {
        if (data?.type === 'ready') resolve(worker);
        else if (data?.type === 'failed' && data.id === undefined) reject(loadError(String(data.error)));
      });
      worker.addEventListener('error', (event) => reject(loadError(event.message || 'the export worker did not start')));
    });
    entry.ready.catch((error) => forget(entry, error));
    current = entry;
  }
  return current;
}

// Starts the worker once; resolves to it when its writers have loaded.
export function startExportWorker() {
  return startEntry().ready;
}

// Ends the worker (a running job is dropped); given a worker, only when
// that one is still the current one.
export function stopExportWorker(worker) {
  if (current && (worker === undefined || current.worker === worker)) {
    forget(current, new Error('The export worker was ended.'));
  }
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

// Sends one request to the worker (see export-worker.mjs), once its writers
// have loaded when it needs them, and resolves to its answer ({type: 'done',
// ...}); onStage(stage, fraction) hears the worker's stages; the answer
// names the worker that gave it. A worker ended meanwhile (its writers
// failed to load) fails the request with the reason. Aborting the signal
// ends the worker and rejects with the signal's reason. before(worker, id),
// when given, sends what the request needs first (it may take slices).
async function ask(request, { signal, onStage = () => {}, writers = true, before } = {}) {
  const entryReady = () => {
    const entry = startEntry();
    return entry.ready.then(() => entry);
  };
  signal?.throwIfAborted();
  const entry = writers ? await untilAborted(loadForExport(current !== null, entryReady), signal) : startEntry();
  const { worker } = entry;
  lastJob += 1;
  const id = lastJob;
  const answer = new Promise((resolve, reject) => {
    const finish = () => {
      worker.removeEventListener('message', onMessage);
      worker.removeEventListener('error', onError);
      signal?.removeEventListener('abort', onAbort);
      entry.waiting.delete(onEnded);
    };
    function onMessage({ data }) {
      if (data?.id !== id) return;
      if (data.type === 'stage') {
        onStage(String(data.stage), data.fraction);
        return;
      }
      finish();
      if (data.type === 'done') resolve({ ...data, worker });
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
    function onEnded(reason) {
      finish();
      reject(reason);
    }
    worker.addEventListener('message', onMessage);
    worker.addEventListener('error', onError);
    signal?.addEventListener('abort', onAbort);
    if ('failure' in entry) onEnded(entry.failure);
    else entry.waiting.add(onEnded);
  });
  working += 1;
  answer.finally(() => { working -= 1; }).catch(() => {});
  if (before) {
    // An abort meanwhile is answered by onAbort.
    answer.catch(() => {});
    try {
      await before(worker, id);
    } catch (error) {
      if (signal?.aborted) return answer;
      stopExportWorker(worker);
      throw error;
    }
  }
  worker.postMessage({ ...request, id });
  return answer;
}

// Characters of a text sent to the worker in one message.
const TEXT_PIECE = 64 * 1024;

// The pieces of the texts as [index, text] (see pieceEnd).
function textPieces(contents) {
  const pieces = [];
  contents.forEach((html, index) => {
    for (let at = 0; html && at < html.length;) {
      const end = pieceEnd(html, at, TEXT_PIECE);
      pieces.push([index, html.slice(at, end)]);
      at = end;
    }
  });
  return pieces;
}

// Reads sections' stored HTML in the worker, which keeps the readings for
// the file written from them: contents holds each section's HTML, or null
// for one without content; text: whether the readings need their plain
// text; bring: whether the readings come back too. Resolves to { worker,
// id, summaries, readings } (see export-worker.mjs).
export async function readInWorker(contents, { text = false, bring = false, signal, onStage } = {}) {
  // The texts go a piece at a time, in slices, each piece as UTF-8 bytes
  // handed over whole: the engine copies a long book's texts into a message
  // far slower than it encodes them, and encoding them all at once holds
  // the page too. A piece that is not well-formed UTF-16 (a lone surrogate)
  // would not come back the same from its bytes: it goes as it stands.
  const encoder = new TextEncoder();
  const send = (worker, id) => inSlices(textPieces(contents), ([index, piece]) => {
    if (!piece.isWellFormed()) {
      worker.postMessage({ type: 'piece', id, index, piece });
      return;
    }
    const bytes = encoder.encode(piece);
    worker.postMessage({ type: 'piece', id, index, piece: bytes }, [bytes.buffer]);
  }, { signal });
  // The reading needs no writers: it starts while they load.
  const { worker, id, summaries, readings } = await ask({ type: 'read', count: contents.length, text, bring }, {
    signal, onStage, writers: false, before: send,
  });
  return { worker, id, summaries, readings };
}

// Hands the worker the page's reading of one section, kept with the worker's
// reading `id`.
export function keepInWorker(worker, id, index, reading) {
  worker.postMessage({ type: 'reading', reading: id, index, json: JSON.stringify(reading) });
}

// Writes one file in the worker: job {title, format, sections, settings,
// reading} or {format, document, reading} (see export-worker.mjs). Resolves
// to the file's content as base64; onStage(stage, fraction) hears the
// worker's stages. Aborting the signal ends the worker and rejects with the
// signal's reason.
export async function writeInWorker(job, options) {
  return (await ask(job, options)).contentBase64;
}
