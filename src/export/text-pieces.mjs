// Long texts handed on a piece at a time.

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
