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

// The module again, with the page's input events and frames stood in for:
// dispatch(type) is the author's input, frames() the frame callbacks asked
// for, draw() runs them.
async function withPage(work) {
  const target = new EventTarget();
  let callbacks = [];
  const asked = [];
  globalThis.addEventListener = target.addEventListener.bind(target);
  globalThis.requestAnimationFrame = (callback) => { callbacks.push(callback); asked.push(callback); };
  try {
    const { inSlices: sliced } = await import(`../../src/export/slices.mjs?page=${Math.random()}`);
    await work({
      inSlices: sliced,
      dispatch: (type) => target.dispatchEvent(new Event(type)),
      frames: () => asked.length,
      draw: () => { const due = callbacks; callbacks = []; due.forEach((callback) => callback(0)); },
    });
  } finally {
    delete globalThis.addEventListener;
    delete globalThis.requestAnimationFrame;
  }
}

test('input handled between two slices has its frame drawn before the next slice runs; a frame that never comes does not stop the work', async () => {
  for (const { drawn, input } of [
    { drawn: true, input: 'keydown' },
    { drawn: true, input: 'pointerdown' },
    { drawn: false, input: 'keydown' },
    { drawn: false, input: null },
  ]) {
    await withPage(({ inSlices: sliced, dispatch, frames, draw }) => withClock(async (tick) => {
      const seen = [];
      let frameDrawn = false;
      await sliced([1, 2, 3, 4, 5], (item) => {
        seen.push([item, frames(), frameDrawn]);
        tick();
      }, {
        onProgress: (n) => {
          if (n !== 2) return;
          // The input comes while the page has its turn after the first slice.
          queueMicrotask(() => {
            if (input) dispatch(input);
            if (drawn) setTimeout(() => { draw(); frameDrawn = true; }, 5);
          });
        },
      });
      const label = `${input} ${drawn ? 'drawn' : 'no frame'}`;
      assert.deepEqual(seen.map(([item]) => item), [1, 2, 3, 4, 5], label);
      // The slice after the input starts only once a frame was asked for
      // and drawn (or, where none comes, after a while); with no input none
      // is asked for.
      assert.deepEqual(seen[2].slice(1), [input ? 1 : 0, Boolean(drawn && input)], label);
      assert.equal(frames(), input ? 1 : 0, label);
    }));
  }
});

test('while the author types, a slice ends before TYPING_SLICE_MS; TYPING_MS after the last input, before SLICE_MS again', async () => {
  const { TYPING_MS, TYPING_SLICE_MS } = await import('../../src/export/slices.mjs');
  await withPage(({ inSlices: sliced, dispatch }) => withClock(async (tick) => {
    // Each item a little over a third of SLICE_MS: two to a slice, one
    // while the author types. A key comes during the fourth.
    const cost = SLICE_MS / 3 + 0.1;
    assert.ok(cost > TYPING_SLICE_MS / 2 && cost < TYPING_SLICE_MS);
    const items = Array.from({ length: Math.ceil(TYPING_MS / cost) + 60 }, (_, i) => i);
    const slices = [[]];
    await sliced(items, (item) => {
      slices.at(-1).push(item);
      if (item === 3) dispatch('keydown');
      tick(cost);
    }, { onProgress: () => slices.push([]) });
    const sizes = slices.map((slice) => slice.length);
    const typed = Math.floor(TYPING_MS / cost);
    assert.deepEqual(sizes.slice(0, 2), [2, 2]);
    assert.ok(sizes.slice(2, typed).every((size) => size === 1), 'one item a slice while the author types');
    assert.ok(sizes.slice(-21, -1).every((size) => size === 2), 'two items a slice once typing stopped');
  }));
});
