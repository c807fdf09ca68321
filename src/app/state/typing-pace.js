// What the page draws beside the author's typing: the counts, the word
// total and the save indicator change when the body is stored or written,
// from timers between keys. Drawn there, each change costs the window a
// frame of its own besides the key's; while keys keep coming it waits for
// the next key instead, and is drawn in that key's frame. A change is never
// held longer than a typist's pause: after HELD_LONGEST_MS it is drawn.
//
// A draw asked for while a key is being handled (before its frame), or when
// no key came lately, is drawn at once. "Lately" is shorter than the pause
// after which the body is stored (editor.js), so the counts of a run of
// keys that ended are drawn at once.
const TYPING_LATELY_MS = 200;
const HELD_LONGEST_MS = 250;

let lastKeyAt = -Infinity;
let inKey = false;
// The held draws by name: a newer draw of the same thing replaces the older.
const held = new Map();
let heldTimer = null;

function drawHeld() {
  if (heldTimer !== null) clearTimeout(heldTimer);
  heldTimer = null;
  const draws = [...held.values()];
  held.clear();
  for (const draw of draws) draw();
}

// A key of the author's reached a text: what waits is drawn now, with it.
export function noteKeyTyped() {
  lastKeyAt = performance.now();
  if (!inKey) {
    inKey = true;
    queueMicrotask(() => { inKey = false; });
  }
  if (held.size > 0) drawHeld();
}

// Draws `draw` now, or, while the author types, with the next key; `name`
// names what it draws.
export function drawBesideTyping(name, draw) {
  if (inKey || performance.now() - lastKeyAt > TYPING_LATELY_MS) {
    held.delete(name);
    draw();
    return;
  }
  held.set(name, draw);
  if (heldTimer === null) heldTimer = setTimeout(drawHeld, HELD_LONGEST_MS);
}
