// A text's UTF-8 bytes encoded a slice at a time are exactly the bytes of
// the whole text encoded at once, wherever a slice's end falls.
import test from 'node:test';
import assert from 'node:assert/strict';
import { utf8Bytes } from '../../src/app/model/utf8.js';

const SLICE = 65536;
const emoji = '\u{1F600}';

test('encoded in slices, a text gives the bytes of the whole encoded at once', () => {
  const cases = [
    ['nothing', ''],
    ['a short text', 'Chapter One: caf\u00e9'],
    ['a long text of letters', 'a'.repeat(3 * SLICE + 17)],
    ['accented and other letters across slices', '\u00e9\u4e2d\u0416x'.repeat(SLICE)],
    ['a surrogate pair across a slice end', `${'a'.repeat(SLICE - 1)}${emoji}${'b'.repeat(10)}`],
    ['pairs across every slice end', emoji.repeat(2 * SLICE)],
    ['a lone high surrogate at a slice end', `${'a'.repeat(SLICE - 1)}\ud83dz${'b'.repeat(10)}`],
    ['a lone low surrogate after a slice end', `${'a'.repeat(SLICE)}\ude00${'b'.repeat(10)}`],
    ['a lone high surrogate at the very end', `${'a'.repeat(2 * SLICE - 1)}\ud83d`],
  ];
  for (const [what, text] of cases) {
    assert.deepEqual(utf8Bytes(text), new TextEncoder().encode(text), what);
  }
});
