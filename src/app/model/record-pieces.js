// A book's record text in pieces: the text createBookRecordText gives, cut
// before and after each long string (a document's content), so that a write
// can find what changed since the last one by comparing pieces, without
// making, keeping and comparing megabytes of text each time. The pieces
// joined are exactly that text. The quoted form of a long string is taken
// from the last pieces made when the same string is still there; a body
// typed in the editor gives its form a paragraph a piece.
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

// The quoted forms, as pieces, of the long strings of the last record cut
// and of those stored since (rememberQuotedForm), by the object that holds
// the string and its key there. A form is taken when that object holds the
// same string still: while it is unchanged that is one comparison of
// references, where finding a string of megabytes by its value would read
// it whole.
let quotedForms = new WeakMap();

function keptForm(forms, holder, key, value) {
  const kept = forms.get(holder)?.get(key);
  return kept && kept.value === value ? kept.pieces : undefined;
}

function keepForm(forms, holder, key, value, pieces) {
  let byKey = forms.get(holder);
  if (!byKey) {
    byKey = new Map();
    forms.set(holder, byKey);
  }
  byKey.set(key, { value, pieces });
}

// The quoted form (JSON.stringify(value)) of a long string about to be held
// by `holder` under `key` in the record, as pieces whose join is that form,
// made without quoting the whole string again: the next cut takes them
// instead. Pieces of a paragraph each let a write compare a long body a
// paragraph at a time.
export function rememberQuotedForm(holder, key, value, pieces) {
  if (value.length >= LONG_STRING) keepForm(quotedForms, holder, key, value, pieces);
}

// The record's text as pieces, whose join is createBookRecordText(book, settings).
export function bookRecordTextPieces(book, settings) {
  const mark = markTag();
  const strings = [];
  const outline = JSON.stringify({ book, settings }, function cut(key, value) {
    if (typeof value !== 'string' || value.length < LONG_STRING) return value;
    strings.push([this, key, value]);
    return mark;
  });
  const parts = outline.split(JSON.stringify(mark));
  if (parts.length !== strings.length + 1) return [createBookRecordText(book, settings)];
  const kept = new WeakMap();
  const pieces = [parts[0]];
  strings.forEach(([holder, key, value], index) => {
    const form = keptForm(quotedForms, holder, key, value) ?? [JSON.stringify(value)];
    keepForm(kept, holder, key, value, form);
    for (const piece of form) pieces.push(piece);
    pieces.push(parts[index + 1]);
  });
  quotedForms = kept;
  return pieces;
}

export function piecesLength(pieces) {
  return pieces.reduce((sum, piece) => sum + piece.length, 0);
}
