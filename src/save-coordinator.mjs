// One queue for every book write, and the window close guard that waits for it.

// Writes run strictly one after another, in the order they were queued. A
// failed write rejects its own promise but never blocks the ones behind it.
export function createSaveCoordinator() {
  let tail = Promise.resolve();
  return {
    enqueue(write) {
      const result = tail.then(() => write());
      tail = result.then(() => undefined, () => undefined);
      return result;
    },
    drain() {
      return tail;
    }
  };
}

// Holds every close request of the window: the default close is always
// prevented; the first request runs flush and, when the latest changes are
// stored, close. Requests that arrive while one is running are ignored. A
// failure returns the guard to idle and goes to onError.
export async function installCloseSaveGuard({ nativeWindow, flush, close, onError }) {
  let closing = false;
  return nativeWindow.onCloseRequested(async (event) => {
    event.preventDefault();
    if (closing) return;
    closing = true;
    try {
      const saved = await flush();
      if (!saved) throw new Error('The latest changes could not be saved');
      await close();
    } catch (error) {
      closing = false;
      onError(error);
    }
  });
}
