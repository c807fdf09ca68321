// The edits that turn one text into another, for a save that sends only what
// changed since the last one: [[at, remove, insert], ...] in order, at
// positions of the old text (UTF-16 units), none between the two halves of a
// surrogate pair. Applied in order to the old text they give the new one
// exactly, however the texts differ; a book's record changes in a few short
// places per save, which the search below finds in about one pass over it.

// How many units the texts must share after a change to count as in step again.
const ANCHOR = 32;
// How far past a change the search for the texts' next shared run looks.
const NEAR = 65536;
// The lengths of new text tried as what was inserted at a change.
const SKIPS = [0, 1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128, 192, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536];
// Runs compared at once while the texts agree.
const FIRST_BLOCK = 1024;

const isHighSurrogate = (unit) => unit >= 0xd800 && unit <= 0xdbff;
const isLowSurrogate = (unit) => unit >= 0xdc00 && unit <= 0xdfff;

// How many units `a` from `i` and `b` from `j` share, up to `most`: whole
// blocks while they agree, then halves of the block that differs.
function sharedRun(a, i, b, j, most) {
  let n = 0;
  let block = FIRST_BLOCK;
  while (n < most) {
    const size = Math.min(block, most - n);
    if (a.substr(i + n, size) === b.substr(j + n, size)) {
      n += size;
      block *= 2;
      continue;
    }
    if (size <= 16) {
      while (n < most && a.charCodeAt(i + n) === b.charCodeAt(j + n)) n += 1;
      return n;
    }
    block = size >> 1;
  }
  return n;
}

// How many units `a` and `b` share at their ends, up to `most`, compared as
// sharedRun compares.
function sharedTail(a, b, most) {
  let n = 0;
  let block = FIRST_BLOCK;
  while (n < most) {
    const size = Math.min(block, most - n);
    if (a.substr(a.length - n - size, size) === b.substr(b.length - n - size, size)) {
      n += size;
      block *= 2;
      continue;
    }
    if (size <= 16) {
      while (n < most && a.charCodeAt(a.length - 1 - n) === b.charCodeAt(b.length - 1 - n)) n += 1;
      return n;
    }
    block = size >> 1;
  }
  return n;
}

// Where the texts are in step again after they differ at `i` and `j`: the
// pair [in a, in b] that removes and inserts the fewest units before a
// shared run of ANCHOR units, among the insert lengths tried; or null.
function nextSharedRun(a, i, aEnd, b, j, bEnd) {
  let best = null;
  let bestCost = Infinity;
  for (const skip of SKIPS) {
    if (skip >= bestCost || j + skip + ANCHOR > bEnd) break;
    const anchor = b.substr(j + skip, ANCHOR);
    const reach = Math.min(aEnd - i, NEAR, bestCost - skip - 1 + ANCHOR);
    if (reach < ANCHOR) continue;
    const found = a.substr(i, reach).indexOf(anchor);
    if (found >= 0 && found + skip < bestCost) {
      best = [i + found, j + skip];
      bestCost = found + skip;
    }
  }
  return best;
}

// The edits from `before` to `after`, or null when they would insert more
// than `most` units (a whole text is then as cheap to send).
export function textEdits(before, after, most = Infinity) {
  const edits = [];
  let inserted = 0;
  // What both texts end with is left alone.
  const tail = sharedTail(before, after, Math.min(before.length, after.length));
  const aEnd = before.length - tail;
  const bEnd = after.length - tail;
  let i = 0;
  let j = 0;
  for (;;) {
    const run = sharedRun(before, i, after, j, Math.min(aEnd - i, bEnd - j));
    i += run;
    j += run;
    if (i === aEnd && j === bEnd) break;
    // A change never starts between the halves of a pair.
    if (i > 0 && isHighSurrogate(before.charCodeAt(i - 1))) {
      i -= 1;
      j -= 1;
    }
    let next = i === aEnd || j === bEnd ? null : nextSharedRun(before, i, aEnd, after, j, bEnd);
    if (next === null) next = [aEnd, bEnd];
    let [q, p] = next;
    // Nor ends there.
    if (q < before.length && isLowSurrogate(before.charCodeAt(q))) {
      q += 1;
      p += 1;
    }
    inserted += p - j;
    if (inserted > most) return null;
    edits.push([i, q - i, after.slice(j, p)]);
    i = q;
    j = p;
  }
  return edits;
}

// How many pieces past a change the search for the next pieces in step
// looks, on each side.
const PIECES_NEAR = 8;

// Where two lists of pieces are in step again after they differ at `i` and
// `j`: the pair [in before, in after] of the nearest equal pieces (the ends
// of both lists count as equal), fewest pieces skipped first; or null.
function nextSharedPiece(before, i, after, j) {
  for (let skipped = 1; skipped <= 2 * PIECES_NEAR; skipped += 1) {
    for (let x = Math.max(0, skipped - PIECES_NEAR); x <= Math.min(skipped, PIECES_NEAR); x += 1) {
      const [p, q] = [i + x, j + skipped - x];
      if (p > before.length || q > after.length) continue;
      if ((p === before.length && q === after.length) || (p < before.length && q < after.length && before[p] === after[q])) return [p, q];
    }
  }
  return null;
}

// The edits from one text to another, each given as pieces whose join is
// the text (record-pieces.js): pieces that are the same are skipped, and
// the texts of the pieces between are compared (a changed paragraph, or one
// split in two). Null when the pieces do not come back in step within
// PIECES_NEAR, or as textEdits answers null.
export function pieceEdits(before, after, most = Infinity) {
  const edits = [];
  let offset = 0;
  let inserted = 0;
  let i = 0;
  let j = 0;
  while (i < before.length || j < after.length) {
    if (i < before.length && j < after.length && before[i] === after[j]) {
      offset += before[i].length;
      i += 1;
      j += 1;
      continue;
    }
    const next = nextSharedPiece(before, i, after, j);
    if (next === null) return null;
    const old = before.slice(i, next[0]).join('');
    const changes = textEdits(old, after.slice(j, next[1]).join(''), most - inserted);
    if (changes === null) return null;
    for (const [at, remove, insert] of changes) {
      edits.push([offset + at, remove, insert]);
      inserted += insert.length;
    }
    offset += old.length;
    [i, j] = next;
  }
  return edits;
}
