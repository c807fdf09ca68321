// The export's worker gives way to the author's input. The page tells the
// worker when a key or pointer press arrives (input()) and when the frame
// that shows it was drawn (drawn()). Between bounded pieces of its work the
// worker calls between(): now and then it lets its messages in (a task of
// its own), and while the frame of the author's input is being drawn it
// waits, so that the drawing does not share the machine with the export.
//
// A look by itself is cheap, but each time the worker's thread returns to
// its event loop the engine's own timers for the worker (its memory's
// upkeep among them) get their turn, which cost a long export a good share
// of its time whether it looked every few milliseconds or every 50. So the
// worker looks every LOOK_MS only while the author types (for ALERT_MS
// after the last input it heard of), so that the next key's frame is not
// drawn beside the work, and otherwise every IDLE_LOOK_MS, which is how
// late it can hear of the first key after a pause.
//
// A frame that is never said to be drawn (a message lost with a page that
// went away) holds the work no longer than FRAME_WAIT_MS after the last input.

// The most work between two looks at the messages while the author types.
export const LOOK_MS = 4;
// The most work between two looks while no input came lately.
export const IDLE_LOOK_MS = 250;
// How long after an input the worker keeps looking every LOOK_MS.
export const ALERT_MS = 1500;
// The longest wait for the frame of the last input.
export const FRAME_WAIT_MS = 100;

// A task of the worker's own, behind the messages already queued. A zero
// timeout costs next to nothing until timeouts nest five deep, when the
// engine holds each back 4 ms; so every fifth look waits on a task that is
// no timeout: the digest of no bytes, which the engine works out on a thread
// of its own and answers to the worker directly. (A message port's message
// goes through the page's thread in this engine: near a millisecond a look
// with a new channel, and longer while the page works.)
let looks = 0;
let channel = null;
const nextTask = () => new Promise((resolve) => {
  looks += 1;
  if (looks % 5 !== 0) setTimeout(resolve, 0);
  else if (globalThis.crypto?.subtle) crypto.subtle.digest('SHA-256', new Uint8Array(0)).then(() => resolve());
  else {
    channel ??= new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(null);
  }
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// One worker's giving way. clock() is the time in milliseconds; look()
// resolves once the messages queued meanwhile were handled; wait(ms)
// resolves after ms, or earlier once wake() is called.
export function createGiveWay({ clock = () => performance.now(), look = nextTask, wait = sleep } = {}) {
  // Inputs whose frame was not said drawn yet, and when the last came.
  let undrawn = 0;
  let since = -Infinity;
  let lookedAt = clock();
  let wake = null;

  async function giveWay() {
    await look();
    while (undrawn > 0) {
      const left = since + FRAME_WAIT_MS - clock();
      if (left <= 0) {
        undrawn = 0;
        break;
      }
      await new Promise((resolve) => {
        wake = resolve;
        wait(left).then(resolve);
      });
      wake = null;
    }
    lookedAt = clock();
  }

  return {
    input() {
      since = clock();
      undrawn += 1;
    },
    drawn() {
      if (undrawn === 0) return;
      undrawn -= 1;
      if (undrawn === 0) wake?.();
    },
    // Nothing (go on) or a promise to wait for before the next piece.
    between() {
      const now = clock();
      const gap = now - since < ALERT_MS ? LOOK_MS : IDLE_LOOK_MS;
      return now - lookedAt < gap ? undefined : giveWay();
    },
  };
}

// Runs a generator that does one piece of the work on each step, giving way
// between pieces (between(), as createGiveWay gives it); resolves to what
// the generator returns.
export async function stepThrough(steps, between) {
  for (let step = steps.next(); ; step = steps.next()) {
    if (step.done) return step.value;
    const waiting = between();
    if (waiting) await waiting;
  }
}

// The texts a generator yields, joined, giving way after each.
export async function joinedGivingWay(texts, between) {
  const out = [];
  for (const text of texts) {
    out.push(text);
    const waiting = between();
    if (waiting) await waiting;
  }
  return out.join('');
}
