// Long page work in slices: the page gets its turn between slices, progress
// is told after each, and an aborted signal stops it before the next slice.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { inSlices, SLICE_MS } from '../../src/export/slices.mjs';

// Each item costs a third of a slice on a clock the test moves itself.
function withClock(work) {
  const real = Object.getOwnPropertyDescriptor(globalThis, 'performance');
  let now = 0;
  Object.defineProperty(globalThis, 'performance', { value: { now: () => now }, configurable: true });
  const tick = () => { now += SLICE_MS / 3 + 0.1; };
  return work(tick).finally(() => Object.defineProperty(globalThis, 'performance', real));
}

test('items run in order in slices, with progress after each slice; an abort stops before the next slice', async () => {
  await withClock(async (tick) => {
    const done = [];
    const progress = [];
    await inSlices([1, 2, 3, 4, 5, 6, 7], (item) => { done.push(item); tick(); }, { onProgress: (n, total) => progress.push([n, total]) });
    assert.deepEqual(done, [1, 2, 3, 4, 5, 6, 7]);
    assert.deepEqual(progress, [[3, 7], [6, 7]]);

    const controller = new AbortController();
    const seen = [];
    const stopped = inSlices([1, 2, 3, 4, 5, 6], (item) => { seen.push(item); tick(); }, {
      signal: controller.signal, onProgress: () => controller.abort(new Error('Stopped.')),
    });
    await assert.rejects(stopped, { message: 'Stopped.' });
    assert.deepEqual(seen, [1, 2, 3]);
    await assert.rejects(inSlices([1], () => {}, { signal: controller.signal }), { message: 'Stopped.' });
  });
});
