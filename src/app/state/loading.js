// The full-window loading overlay that covers every long operation.

export function setAppLoading(isLoading, message = 'Loading…') {
  const overlay = document.getElementById('app-loading');
  const text = document.getElementById('app-loading-text');
  if (text) text.textContent = message;
  if (overlay) overlay.style.display = isLoading ? 'flex' : 'none';
}

function waitForNextFrame() {
  return new Promise((resolve) => requestAnimationFrame(() => resolve()));
}

// Shows the overlay, lets it paint before the work starts, and hides it
// again whether the work succeeds or fails.
export async function runWithAppLoading(message, work) {
  setAppLoading(true, message);
  try {
    await waitForNextFrame();
    return await work();
  } finally {
    setAppLoading(false);
  }
}

// Keys pressed while the overlay covers the window must not reach a field
// whose content the work may replace.
export function blurFocusedField() {
  const active = document.activeElement;
  if (active && active !== document.body && typeof active.blur === 'function') active.blur();
}
