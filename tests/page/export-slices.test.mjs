// Long page work in slices: the page gets its turn between slices, progress
// is told after each, and an aborted signal stops it before the next slice.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { inSlices, SLICE_MS } from '../../src/export/slices.mjs';

// Each item costs a third of a slice (or the given time) on a clock the test
// moves itself.
function withClock(work) {
  const real = Object.getOwnPropertyDescriptor(globalThis, 'performance');
  let now = 0;
  Object.defineProperty(globalThis, 'performance', { value: { now: () => now }, configurable: true });
  const tick = (ms = SLICE_MS / 3 + 0.1) => { now += ms; };
  return work(tick).finally(() => Object.defineProperty(globalThis, 'performance', real));
}

test('items run in order in slices, with progress after each slice; an abort stops before the next slice', async () => {
  await withClock(async (tick) => {
    const done = [];
    const progress = [];
    await inSlices([1, 2, 3, 4, 5, 6, 7], (item) => { done.push(item); tick(); }, { onProgress: (n, total) => progress.push([n, total]) });
    assert.deepEqual(done, [1, 2, 3, 4, 5, 6, 7]);
    // Two items fit a slice; a third would take it past SLICE_MS.
    assert.deepEqual(progress, [[2, 7], [4, 7], [6, 7]]);

    const controller = new AbortController();
    const seen = [];
    const stopped = inSlices([1, 2, 3, 4, 5, 6], (item) => { seen.push(item); tick(); }, {
      signal: controller.signal, onProgress: () => controller.abort(new Error('Stopped.')),
    });
    await assert.rejects(stopped, { message: 'Stopped.' });
    assert.deepEqual(seen, [1, 2]);
    await assert.rejects(inSlices([1], () => {}, { signal: controller.signal }), { message: 'Stopped.' });
  });
});

test('a slice ends before an item as long as the longest so far would take it past SLICE_MS', async () => {
  await withClock(async (tick) => {
    // Short items, then one of four fifths of a slice, which could not be
    // foreseen and takes its slice past SLICE_MS; from then on a slice ends
    // wherever the next item might be as long.
    const costs = [2, 2, 2, 20, 2, 2, 2, 2, 2].map((ms) => (ms * SLICE_MS) / 25);
    const slices = [[]];
    await inSlices(costs.map((ms, i) => [i, ms]), ([i, ms]) => { slices.at(-1).push(i); tick(ms); }, {
      onProgress: () => slices.push([]),
    });
    assert.deepEqual(slices, [[0, 1, 2, 3], [4, 5, 6], [7, 8]]);
  });
});
