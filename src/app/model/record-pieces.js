// A book's record text in pieces: the text createBookRecordText gives, cut
// before and after each long string (a document's content), so that a write
// can find what changed since the last one by comparing pieces, without
// making, keeping and comparing megabytes of text each time. The pieces
// joined are exactly that text. The quoted form of a long string is taken
// from the last pieces made when the same string is still there.
import { createBookRecordText } from './model.js';

// Strings at least this long are pieces of their own.
const LONG_STRING = 4096;

// Marks where a long string stands in the record's text while it is made: a
// NUL and a random tag, which a record's own text holds only by a chance the
// cutting checks for (it then answers the text whole). Made at the first cut.
let tag = null;

function markTag() {
  tag ??= `\u0000${randomTag()}\u0000`;
  return tag;
}

// A random text of letters and digits, as a name no other one takes.
export function randomTag() {
  return Array.from(crypto.getRandomValues(new Uint32Array(2)), (n) => n.toString(36)).join('');
}

// The quoted forms of the long strings of the last record cut, and of a
// string stored since (rememberQuotedForm).
let quotedStrings = new Map();

// The quoted form (JSON.stringify(value)) of a long string about to be in
// the record, made without quoting the whole string again: the next cut
// takes it instead.
export function rememberQuotedForm(value, form) {
  if (value.length >= LONG_STRING) quotedStrings.set(value, form);
}

// The record's text as pieces, whose join is createBookRecordText(book, settings).
export function bookRecordTextPieces(book, settings) {
  const mark = markTag();
  const strings = [];
  const outline = JSON.stringify({ book, settings }, (key, value) => {
    if (typeof value !== 'string' || value.length < LONG_STRING) return value;
    strings.push(value);
    return mark;
  });
  const parts = outline.split(JSON.stringify(mark));
  if (parts.length !== strings.length + 1) return [createBookRecordText(book, settings)];
  const quoted = new Map();
  const pieces = [parts[0]];
  strings.forEach((value, index) => {
    let form = quoted.get(value) ?? quotedStrings.get(value);
    if (form === undefined) form = JSON.stringify(value);
    quoted.set(value, form);
    pieces.push(form, parts[index + 1]);
  });
  quotedStrings = quoted;
  return pieces;
}

export function piecesLength(pieces) {
  return pieces.reduce((sum, piece) => sum + piece.length, 0);
}
