// The edits a save sends instead of the whole record: applied to the old
// text they give the new one exactly, never cut a surrogate pair, and stay
// small for the few short changes a record sees between two saves. The
// record's text in pieces joins to exactly the record's text.
import test from 'node:test';
import assert from 'node:assert/strict';
import { textEdits, pieceEdits } from '../../src/app/model/text-edits.js';
import { bookRecordTextPieces, rememberQuotedForm, textPiecesAlike } from '../../src/app/model/record-pieces.js';
import { createBookRecordText } from '../../src/app/model/model.js';

// The text the edits give when applied to `before` (what the host does).
function applyTextEdits(before, edits) {
  let out = '';
  let from = 0;
  for (const [at, remove, insert] of edits) {
    out += before.slice(from, at) + insert;
    from = at + remove;
  }
  return out + before.slice(from);
}

const cutsAPair = (text, at) => at > 0 && at < text.length && /[\udc00-\udfff]/.test(text[at]);

function checkEdits(before, after, what) {
  const edits = textEdits(before, after);
  assert.equal(applyTextEdits(before, edits), after, what);
  let end = 0;
  for (const [at, remove] of edits) {
    assert.ok(at >= end && !cutsAPair(before, at) && !cutsAPair(before, at + remove), `${what}: ${JSON.stringify(edits)}`);
    end = at + remove;
  }
  return edits;
}

test('random texts with surrogate pairs and repeats are edited into each other exactly', () => {
  let seed = 7;
  const next = (n) => { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return seed % n; };
  const pieces = ['a', 'b', '"', ',', '\u00e9', '\ud83d\ude00', '\ud83d\ude01', '\ud83e\ude00', '<p>', '</p>'];
  const text = (n) => Array.from({ length: n }, () => pieces[next(pieces.length)]).join('');
  for (let round = 0; round < 2000; round += 1) {
    const before = text(next(300));
    let after = [...before];
    for (let change = next(6); change > 0; change -= 1) {
      const at = next(after.length + 1);
      after.splice(at, next(Math.min(20, after.length - at + 1)), ...text(next(30)));
    }
    after = after.join('');
    checkEdits(before, after, JSON.stringify([before, after]));
  }
});

test('a long record with a few changes gives a few small edits', () => {
  const body = Array.from({ length: 20000 }, (_, k) => `<p>Paragraph ${k} of words.</p>`).join('');
  const before = JSON.stringify({ book: { id: 'b', modifiedAt: 1765791234567, items: [{ id: 's-1', content: body, modifiedAt: 1765791234567, words: 80000 }] } });
  const cases = [
    ['nothing', before],
    ['a key typed at the end', before.replace('of words.</p>"', 'of words.</p><p>x</p>"').replace(/1765791234567/g, '1765791239999')],
    ['a key typed at the start', before.replace('Paragraph 0', 'Paragraph 0!').replace('80000', '80001')],
    ['a paragraph deleted', before.replace('<p>Paragraph 500 of words.</p>', '')],
    ['a paragraph repeated', before.replace('<p>Paragraph 500 of words.</p>', '<p>Paragraph 500 of words.</p>'.repeat(2))],
  ];
  for (const [what, after] of cases) {
    const edits = checkEdits(before, after, what);
    assert.ok(edits.length <= 3 && edits.every(([, remove, insert]) => remove + insert.length < 100), `${what}: ${JSON.stringify(edits)}`);
  }
  assert.equal(textEdits(before, `${before}x`.repeat(2), before.length / 4), null, 'more than the share allowed');
});

test('a record in pieces joins to its text, and the edits between pieces give the new text', () => {
  const long = (seed) => `<p>${'\u00e9"\\\n\ud83d\ude00\ud800 '.repeat(500)}${seed}</p>`;
  const book = {
    id: 'b', title: 'T', modifiedAt: 1, created: new Date(0), gone: undefined,
    manuscript: { items: [
      { id: 's-1', content: long(1), words: [1, undefined, NaN, -0] },
      { id: 's-2', content: long(1), note: 'short' },
      { id: 's-3', content: long(3), [long(4)]: 'a long key' },
    ] },
  };
  const settings = { theme: 'x', macros: [{ from: '--', to: '\u2014' }] };
  let before = bookRecordTextPieces(book, settings);
  assert.equal(before.join(''), createBookRecordText(book, settings));
  const changes = [
    ['a key typed in one document', () => { book.manuscript.items[0].content += 'x'; book.modifiedAt = 2; }],
    ['two documents and a title', () => { book.manuscript.items[1].content = long(5); book.manuscript.items[2].content = long(6); book.title = 'T\u00fc'; }],
    ['a document shortened below the long ones', () => { book.manuscript.items[0].content = 'short now'; }],
    ['nothing', () => {}],
  ];
  for (const [what, change] of changes) {
    const text = before.join('');
    change();
    const after = bookRecordTextPieces(book, settings);
    assert.equal(after.join(''), createBookRecordText(book, settings), what);
    const edits = pieceEdits(before, after) ?? textEdits(text, after.join(''));
    assert.equal(applyTextEdits(text, edits), after.join(''), what);
    before = after;
  }
  const letters = [...'abcdefghijklmnopqrst'];
  assert.equal(pieceEdits(letters, [...letters].reverse()), null, 'pieces that do not come back in step');
});

// A body stored from the editor gives its quoted form a paragraph a piece:
// the edits of a save stay as small as the change, whether a paragraph was
// typed in, split, added or removed, and the pieces always join to the
// record's text.
test('a body in paragraph pieces gives edits as small as its change', () => {
  const paragraphs = Array.from({ length: 400 }, (_, i) => `<p>Paragraph ${i} says "q" \\ \u00e9\ud83d\ude00.</p>`);
  const item = { id: 's-1', content: '' };
  const book = { id: 'b', title: 'T', manuscript: { items: [item, { id: 's-2', content: `<p>${'x'.repeat(5000)}</p>` }] } };
  const store = (list) => {
    item.content = list.join('');
    rememberQuotedForm(item, 'content', item.content, ['"', ...list.map((p) => JSON.stringify(p).slice(1, -1)), '"']);
  };
  store(paragraphs);
  let before = bookRecordTextPieces(book, {});
  const edit = (at, remove, ...insert) => {
    paragraphs.splice(at, remove, ...insert);
    store(paragraphs);
  };
  const changes = [
    ['a key typed in the last paragraph', () => edit(399, 1, '<p>Paragraph 399 says more.</p>')],
    ['a paragraph split in two', () => edit(200, 1, '<p>Paragraph 200</p>', '<p> says "q".</p>')],
    ['a paragraph added at the end', () => edit(paragraphs.length, 0, '<p>new</p>')],
    ['the first paragraph removed', () => edit(0, 1)],
    ['the same paragraph twice over', () => edit(5, 0, paragraphs[5], paragraphs[5])],
    ['the title changed too', () => { book.title = 'T2'; edit(10, 1, '<p>ten</p>'); }],
    ['the body stored whole, not in pieces', () => { item.content += '<p>whole</p>'; }],
  ];
  for (const [what, change] of changes) {
    const text = before.join('');
    change();
    const after = bookRecordTextPieces(book, {});
    assert.equal(after.join(''), createBookRecordText(book, {}), what);
    const edits = pieceEdits(before, after) ?? textEdits(text, after.join(''));
    assert.equal(applyTextEdits(text, edits), after.join(''), what);
    if (!what.includes('whole')) assert.ok(edits.every(([, remove, insert]) => remove + insert.length < 200), `${what}: ${JSON.stringify(edits)}`);
    before = after;
  }
});

// The first write of a book read from its file compares the text as read
// with the record now a piece at a time: the text cut alike the record's
// pieces joins to exactly the text, whatever the two hold, and where the
// record was written by the page the edits stay as small as the change.
test('a text cut alike a record\'s pieces joins to itself and gives small edits', () => {
  const paragraphs = Array.from({ length: 300 }, (_, i) => `<p>Paragraph ${i} says "q" \\ \u00e9\ud83d\ude00.</p>`);
  const item = { id: 's-1', content: paragraphs.join('') };
  const others = Array.from({ length: 20 }, (_, i) => ({ id: `s-${i + 2}`, content: `<p>${`word${i} `.repeat(900)}</p>` }));
  const book = { id: 'b', title: 'T', manuscript: { items: [item, ...others] } };
  const settings = { theme: 'light' };
  const asRead = {
    'written by the page': createBookRecordText(book, settings),
    'written without settings': JSON.stringify({ book }),
    'written with fields in another order': JSON.stringify({ settings, book }),
    'written with one document changed since': createBookRecordText({ ...book, manuscript: { items: [item, { id: 's-2', content: 'short' }, ...others.slice(1)] } }, settings),
    'empty': '',
    'nothing alike': 'x'.repeat(5000),
  };
  rememberQuotedForm(item, 'content', item.content, ['"', ...paragraphs.map((p) => JSON.stringify(p).slice(1, -1)), '"']);
  const now = () => bookRecordTextPieces(book, settings);
  for (const [what, text] of Object.entries(asRead)) {
    const alike = textPiecesAlike(text, now());
    assert.equal(alike.join(''), text, what);
    paragraphs[299] = '<p>Typed since.</p>';
    item.content = paragraphs.join('');
    rememberQuotedForm(item, 'content', item.content, ['"', ...paragraphs.map((p) => JSON.stringify(p).slice(1, -1)), '"']);
    const after = now();
    const edits = pieceEdits(alike, after) ?? textEdits(text, after.join(''));
    assert.equal(applyTextEdits(text, edits), after.join(''), what);
    if (what.startsWith('written by') || what.startsWith('written without')) {
      assert.notEqual(pieceEdits(alike, after), null, `${what}: compared a piece at a time`);
      assert.ok(edits.every(([, remove, insert]) => remove + insert.length < 100), `${what}: ${JSON.stringify(edits)}`);
    }
  }
});

// Every string a value holds, at any depth, with where it is held; a holder
// met twice is listed twice.
function heldStrings(value, path = '') {
  if (typeof value === 'string') return [[path, value]];
  if (value === null || typeof value !== 'object') return [];
  return Object.entries(value).flatMap(([key, inner]) => heldStrings(inner, `${path}/${key}`));
}

// The pieces are made with the long strings set aside in the record itself:
// whatever the record holds, the pieces join to its text and the record is
// left exactly as it was, strings and all.
test('a record cut into pieces is left as it was, whatever it holds', () => {
  const long = (seed) => `<p>${'word '.repeat(1000)}${seed}</p>`;
  const shared = { id: 's-shared', content: long('shared') };
  const cases = [
    ['a frozen item', { id: 'b', manuscript: { items: [Object.freeze({ id: 's-1', content: long(1) }), { id: 's-2', content: long(2) }] } }],
    ['an item held twice', { id: 'b', manuscript: { items: [shared, { id: 's-2', content: long(2) }, shared] } }],
    ['long strings in arrays and settings', { id: 'b', manuscript: { items: [{ id: 's-1', content: long(1), history: [long(3), 'short', long(4)] }] } }],
    ['a value with its own text form', { id: 'b', manuscript: { items: [{ id: 's-1', content: long(1), kept: { toJSON: () => 'kept', content: long(5) } }] } }],
  ];
  for (const [what, book] of cases) {
    const settings = { macros: [{ from: long('macro'), to: 'x' }] };
    const before = heldStrings({ book, settings });
    const pieces = bookRecordTextPieces(book, settings);
    assert.equal(pieces.join(''), createBookRecordText(book, settings), what);
    assert.deepEqual(heldStrings({ book, settings }), before, `${what}: the record is as it was`);
  }
  const cyclic = { id: 'b', manuscript: { items: [{ id: 's-1', content: long(1) }] } };
  cyclic.manuscript.items[0].book = cyclic;
  assert.throws(() => bookRecordTextPieces(cyclic, {}), TypeError, 'a record that holds itself has no text');
  assert.equal(cyclic.manuscript.items[0].content, long(1), 'a record that holds itself keeps its strings');
});
