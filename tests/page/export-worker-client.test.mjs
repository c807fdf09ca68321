// The page's side of the export's worker, against a stand-in worker: an
// answered request keeps nothing of its answer while the worker lives on
// (the export dialog keeps one worker for every export it runs), and a
// request still waiting when the worker is ended fails.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { setFlagsFromString } from 'node:v8';
import { runInNewContext } from 'node:vm';

setFlagsFromString('--expose-gc');
const collectGarbage = runInNewContext('gc');

// Says it is ready, then answers each request with an id once told to:
// answer(id, extra) sends {type: 'done', id, contentBase64, ...extra}.
class StandInWorker extends EventTarget {
  static last = null;

  constructor() {
    super();
    this.requests = [];
    this.terminated = false;
    StandInWorker.last = this;
    setTimeout(() => this.send({ type: 'ready' }), 0);
  }

  send(data) {
    this.dispatchEvent(new MessageEvent('message', { data }));
  }

  postMessage(message) {
    this.requests.push(message);
  }

  answer(id, extra = {}) {
    this.send({ type: 'done', id, contentBase64: 'QUJD', ...extra });
  }

  terminate() {
    this.terminated = true;
  }
}
globalThis.Worker = StandInWorker;
const { startExportWorker, stopExportWorker, writeInWorker } = await import('../../src/export/export-worker-client.mjs');

const turn = () => new Promise((resolve) => setTimeout(resolve, 0));

// One request answered; the answer carries an object of its own, which the
// answer's value holds: answers a weak reference to it.
async function answeredRequest(worker) {
  const held = { file: 'x'.repeat(1000) };
  const writing = writeInWorker({ format: 'txt', document: {} });
  await turn();
  worker.answer(worker.requests.at(-1).id, { held });
  assert.equal(await writing, 'QUJD');
  return new WeakRef(held);
}

test('an answered request is let go while its worker lives on; a waiting one fails when the worker ends', async () => {
  await startExportWorker();
  const worker = StandInWorker.last;
  const answers = [];
  for (let i = 0; i < 3; i += 1) answers.push(await answeredRequest(worker));
  await turn();
  collectGarbage();
  assert.deepEqual(answers.map((answer) => answer.deref() === undefined), [true, true, true]);
  assert.equal(worker.terminated, false);

  const waiting = writeInWorker({ format: 'txt', document: {} });
  await turn();
  stopExportWorker();
  await assert.rejects(waiting, /The export worker was ended/);
  assert.equal(worker.terminated, true);
});
