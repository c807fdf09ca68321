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
// The long strings are set aside in place while the record is made into
// text, and put back before this returns: the engines make the text of
// plain data faster than when a function is asked about each of its values.
// A record whose strings cannot be set aside (a value that cannot be
// assigned) is cut the slower way.
export function bookRecordTextPieces(book, settings) {
  const mark = markTag();
  const record = { book, settings };
  const strings = [];
  let outline;
  try {
    setLongStringsAside(record, mark, strings, new Set());
    outline = JSON.stringify(record);
  } catch {
    outline = null;
  } finally {
    for (let index = strings.length - 1; index >= 0; index -= 1) {
      const [holder, key, value] = strings[index];
      holder[key] = value;
    }
  }
  if (outline === null) return bookRecordTextPiecesByValue(record, mark);
  return joinPieces(outline, mark, strings, book, settings);
}

// Replaces each long string below `holder` with the mark, in the order its
// text gives them, noting [holder, key, string]. A holder met again inside
// itself is left: the text cannot be made of it anyway.
function setLongStringsAside(holder, mark, strings, ancestors) {
  if (ancestors.has(holder)) return;
  ancestors.add(holder);
  const keys = Array.isArray(holder) ? null : Object.keys(holder);
  const count = keys ? keys.length : holder.length;
  for (let index = 0; index < count; index += 1) {
    const key = keys ? keys[index] : String(index);
    const value = holder[key];
    if (typeof value === 'string') {
      if (value.length >= LONG_STRING) {
        holder[key] = mark;
        strings.push([holder, key, value]);
      }
    } else if (value !== null && typeof value === 'object') {
      setLongStringsAside(value, mark, strings, ancestors);
    }
  }
  ancestors.delete(holder);
}

// The same pieces, each value offered to a function as the text is made.
function bookRecordTextPiecesByValue(record, mark) {
  const strings = [];
  const outline = JSON.stringify(record, function cut(key, value) {
    if (typeof value !== 'string' || value.length < LONG_STRING) return value;
    strings.push([this, key, value]);
    return mark;
  });
  return joinPieces(outline, mark, strings, record.book, record.settings);
}

// The outline's parts between the marks, with each long string's quoted
// form between them; the whole text when the marks do not match the strings
// (the record's own text holds the mark, or a string is held twice).
function joinPieces(outline, mark, strings, book, settings) {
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

// A text in pieces alike `pieces`, the pieces of a text that may differ from
// it (a book's record as read from its file, and as the page would write it
// now): each of those pieces met in the text in their order is a piece here
// too, the same string, and the text between two of them is a piece of its
// own; joined, these pieces are exactly the text. So the edits from the text
// to those pieces are found a piece at a time (pieceEdits) instead of by
// reading both texts whole. A piece not met where the last one ended is
// looked for a little further on when it is long enough to be told apart,
// a bounded number of times.
const ALIKE_SHORTEST_SOUGHT = 32;
const ALIKE_REACH = 65536;
const ALIKE_MOST_MISSES = 64;

export function textPiecesAlike(text, pieces) {
  const alike = [];
  let from = 0;
  let misses = 0;
  for (const piece of pieces) {
    if (piece.length === 0) continue;
    // (Comparing a slice measured several times faster than startsWith at an
    // offset in V8.)
    let at = text.slice(from, from + piece.length) === piece ? from : -1;
    if (at < 0 && piece.length >= ALIKE_SHORTEST_SOUGHT && misses < ALIKE_MOST_MISSES) {
      const found = text.slice(from, from + ALIKE_REACH + piece.length).indexOf(piece);
      if (found < 0) misses += 1;
      else at = from + found;
    }
    if (at < 0) continue;
    if (at > from) alike.push(text.slice(from, at));
    alike.push(piece);
    from = at + piece.length;
  }
  if (from < text.length || alike.length === 0) alike.push(text.slice(from));
  return alike;
}

export function piecesLength(pieces) {
  return pieces.reduce((sum, piece) => sum + piece.length, 0);
}
