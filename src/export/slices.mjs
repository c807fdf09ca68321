// Long work on the page's thread cut into slices: after about SLICE_MS of
// work the page gets its turn (input, drawing, the close request) before the
// next slice starts, and a cancelled export stops there.
export const SLICE_MS = 25;

const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));

// Calls each(item) for every item in order. After each slice it calls
// onProgress(done, total), gives the page its turn and stops with the
// signal's reason once the signal is aborted.
export async function inSlices(items, each, { signal, onProgress } = {}) {
  signal?.throwIfAborted();
  let sliceStart = performance.now();
  for (let i = 0; i < items.length; i += 1) {
    each(items[i]);
    if (i + 1 < items.length && performance.now() - sliceStart >= SLICE_MS) {
      onProgress?.(i + 1, items.length);
      await nextTask();
      signal?.throwIfAborted();
      sliceStart = performance.now();
    }
  }
}
