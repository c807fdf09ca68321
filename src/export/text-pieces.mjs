// Long texts and long lists of nodes handed on a piece at a time.

// About how long one piece of work on nodes takes: the number of nodes in
// the next piece follows the time the last ones took.
const PIECE_MS = 4;
const MOST_NODES = 512;

// The number of nodes the next piece takes, the last piece having taken
// `elapsedMs` for `done` nodes: at least one, at most MOST_NODES.
export function nodesForNextPiece(elapsedMs, done) {
  return Math.max(1, Math.min(MOST_NODES, Math.floor(PIECE_MS / Math.max(elapsedMs / done, 0.001))));
}

// Where the piece of at most `size` characters of the text from `at` ends:
// never between the halves of a character outside the basic plane (each
// piece stands on its own, as text and as UTF-8 bytes) or of a CR LF line
// end (which a parser reads as one).
export function pieceEnd(text, at, size) {
  let end = Math.min(text.length, at + size);
  if (end < text.length) {
    const last = text.charCodeAt(end - 1);
    if ((last >= 0xd800 && last <= 0xdbff) || last === 0x0d) end -= 1;
  }
  return end;
}
