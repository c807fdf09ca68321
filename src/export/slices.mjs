// Long work on the page's thread cut into slices: a slice ends before the
// piece of work that would take it past SLICE_MS (judged by the longest
// piece so far), the page gets its turn (input, drawing, the close request)
// and a cancelled export stops there.
// Short enough that a key typed meanwhile waits little for its frame.
export const SLICE_MS = 10;
// While the author types (a key or a press within the last TYPING_MS),
// slices are shorter still: a key that comes during a slice waits for its
// end, and in a window of its own engine, 10 ms slices held a key typed
// during a Markdown export 2 ms longer than one typed with no export.
export const TYPING_SLICE_MS = 4;
export const TYPING_MS = 1500;

// The page's turn through a message of its own: a chain of zero timeouts is
// held back at least 4 ms a link once it nests, which a long book's many
// slices would add up.
const nextTask = () => new Promise((resolve) => {
  const { port1, port2 } = new MessageChannel();
  port1.onmessage = () => {
    port1.close();
    resolve();
  };
  port2.postMessage(null);
});

// When the author last pressed a key or a pointer button on the page. Input
// handled while the work gave the page its turn has its frame drawn before
// the next slice runs, instead of after a slice that was queued ahead of it.
let inputAt = -Infinity;
const noteInput = () => { inputAt = performance.now(); };
for (const type of ['keydown', 'pointerdown']) globalThis.addEventListener?.(type, noteInput, { capture: true, passive: true });

// A frame is not waited for longer than this (a window that is not shown
// draws none).
const FRAME_WAIT_MS = 50;

// The page's turn after its next frame (or FRAME_WAIT_MS, whichever comes first).
export const afterNextFrame = () => new Promise((resolve) => {
  const timer = setTimeout(resolve, FRAME_WAIT_MS);
  requestAnimationFrame(() => {
    clearTimeout(timer);
    nextTask().then(resolve);
  });
});

// Runs work given as a generator that does one piece of it on each step and
// yields how far it got, [done, total], in slices: a slice ends before the
// piece that would take it past SLICE_MS (TYPING_SLICE_MS while the author
// types), judged by the longest piece so far. After each slice it calls
// onProgress(done, total) with the last piece's yield, gives the page its
// turn (and, when the author's input came meanwhile, its next frame) and
// stops with the signal's reason once the signal is aborted. Only a piece
// longer than every one before it can take a slice past its length.
// Resolves to what the generator returns.
export async function inPieces(pieces, { signal, onProgress } = {}) {
  signal?.throwIfAborted();
  let sliceStart = performance.now();
  let longest = 0;
  let started = sliceStart;
  for (let step = pieces.next(); ; step = pieces.next()) {
    if (step.done) return step.value;
    const ended = performance.now();
    longest = Math.max(longest, ended - started);
    if (ended - sliceStart + longest > (ended - inputAt < TYPING_MS ? TYPING_SLICE_MS : SLICE_MS)) {
      if (step.value) onProgress?.(...step.value);
      const yielded = performance.now();
      await nextTask();
      if (inputAt >= yielded && typeof requestAnimationFrame === 'function') await afterNextFrame();
      signal?.throwIfAborted();
      sliceStart = performance.now();
    }
    started = performance.now();
  }
}

// Calls each(item) for every item in order, in slices as inPieces cuts them.
export async function inSlices(items, each, options) {
  function* pieces() {
    for (let i = 0; i < items.length; i += 1) {
      each(items[i]);
      if (i + 1 < items.length) yield [i + 1, items.length];
    }
  }
  await inPieces(pieces(), options);
}
