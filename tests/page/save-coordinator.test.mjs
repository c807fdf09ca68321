import test from 'node:test';
import assert from 'node:assert/strict';
import { createSaveCoordinator, installCloseSaveGuard } from '../../src/save-coordinator.mjs';

function deferred() {
  let resolve, reject;
  const promise = new Promise((res, rej) => { resolve = res; reject = rej; });
  return { promise, resolve, reject };
}

test('writes run one at a time in queue order, failures reach only their caller', async () => {
  const coordinator = createSaveCoordinator();
  const log = [];
  const first = deferred();
  const a = coordinator.enqueue(async () => { log.push('a start'); await first.promise; log.push('a end'); return 'A'; });
  const b = coordinator.enqueue(async () => { log.push('b'); throw new Error('disk full'); });
  const c = coordinator.enqueue(() => { log.push('c'); return 'C'; });
  const d = coordinator.enqueue(() => { throw new Error('sync throw'); });
  await Promise.resolve();
  assert.deepEqual(log, ['a start']);
  first.resolve();
  assert.equal(await a, 'A');
  await assert.rejects(b, /disk full/);
  assert.equal(await c, 'C');
  await assert.rejects(d, /sync throw/);
  assert.deepEqual(log, ['a start', 'a end', 'b', 'c']);
});

test('drain waits for every write queued so far and never fails', async () => {
  const coordinator = createSaveCoordinator();
  await coordinator.drain();
  const gate = deferred();
  let finished = false;
  coordinator.enqueue(async () => { await gate.promise; finished = true; throw new Error('failed'); }).catch(() => {});
  const drained = coordinator.drain();
  let drainedEarly = false;
  drained.then(() => { drainedEarly = !finished; });
  gate.resolve();
  await drained;
  assert.equal(finished, true);
  assert.equal(drainedEarly, false);
});

function fakeWindow() {
  const window = {
    handler: null,
    async onCloseRequested(handler) { window.handler = handler; return () => { window.handler = null; }; },
    async request() {
      const event = { prevented: false, preventDefault() { event.prevented = true; } };
      await window.handler(event);
      return event;
    }
  };
  return window;
}

test('close guard: prevents every close, saves, then closes once', async () => {
  const nativeWindow = fakeWindow();
  const gate = deferred();
  const calls = [];
  const unlisten = await installCloseSaveGuard({
    nativeWindow,
    flush: async () => { calls.push('flush'); await gate.promise; return true; },
    close: async () => { calls.push('close'); },
    onError: (error) => calls.push(`error ${error.message}`)
  });
  assert.equal(typeof unlisten, 'function');
  const first = nativeWindow.request();
  const second = await nativeWindow.request();
  const third = await nativeWindow.request();
  assert.equal(second.prevented, true);
  assert.equal(third.prevented, true);
  gate.resolve();
  assert.equal((await first).prevented, true);
  assert.deepEqual(calls, ['flush', 'close']);
});

test('close guard failures go to onError and the next request starts over', async () => {
  const cases = [
    { name: 'flush answers false', flush: async () => false, close: async () => {}, message: 'The latest changes could not be saved' },
    { name: 'flush fails', flush: async () => { throw new Error('no storage'); }, close: async () => {}, message: 'no storage' },
    { name: 'close fails', flush: async () => true, close: () => Promise.reject(new Error('window gone')), message: 'window gone' }
  ];
  for (const { name, flush, close, message } of cases) {
    const nativeWindow = fakeWindow();
    const errors = [];
    let flushes = 0;
    await installCloseSaveGuard({
      nativeWindow,
      flush: () => { flushes += 1; return flush(); },
      close,
      onError: (error) => errors.push(error.message)
    });
    await nativeWindow.request();
    await nativeWindow.request();
    assert.deepEqual(errors, [message, message], name);
    assert.equal(flushes, 2, name);
  }
});
