// What the state layer announces to the views: a change that several views
// show (the selected item, the open book, the library, a saved book, the
// Drive state) is announced once, and each view that shows it redraws its own
// part. Listeners run at once, in the order they were added.

const listeners = new Map();

// Calls listener(detail) at every announcement of the event.
export function listen(event, listener) {
  if (!listeners.has(event)) listeners.set(event, []);
  listeners.get(event).push(listener);
}

export function announce(event, detail) {
  for (const listener of listeners.get(event) ?? []) listener(detail);
}
