// Long work on the page's thread cut into slices: a slice ends before the
// item that would take it past SLICE_MS (judged by the longest item so far),
// the page gets its turn (input, drawing, the close request) and a cancelled
// export stops there.
export const SLICE_MS = 25;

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

// Calls each(item) for every item in order. After each slice it calls
// onProgress(done, total), gives the page its turn and stops with the
// signal's reason once the signal is aborted. Only an item longer than every
// one before it can take a slice past SLICE_MS.
export async function inSlices(items, each, { signal, onProgress } = {}) {
  signal?.throwIfAborted();
  let sliceStart = performance.now();
  let longest = 0;
  for (let i = 0; i < items.length; i += 1) {
    const started = performance.now();
    each(items[i]);
    const ended = performance.now();
    longest = Math.max(longest, ended - started);
    if (i + 1 < items.length && ended - sliceStart + longest > SLICE_MS) {
      onProgress?.(i + 1, items.length);
      await nextTask();
      signal?.throwIfAborted();
      sliceStart = performance.now();
    }
  }
}
