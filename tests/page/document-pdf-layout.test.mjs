// The PDF writer's line and page breaking, over fonts whose every character
// is as wide as the size says, and its font choice over composed and
// decomposed letters.
import test from 'node:test';
import assert from 'node:assert/strict';
import { layoutBlocks } from '../../src/export/pdf-layout.mjs';
import { createFontChooser } from '../../src/export/pdf-fonts.mjs';

// Every character (combining marks aside) of face "M" is 1 point wide per point of size, of "W" 2;
// lines are 1.5 points high per point of size, 1 of them above the baseline.
function fixedFonts() {
  const calls = { width: 0, letters: 0 };
  return {
    calls,
    width(face, size, text) {
      calls.width += 1;
      calls.letters += text.length;
      return [...text.replace(/\p{M}/gu, '')].length * size * (face === 'W' ? 2 : 1);
    },
    ascent: (face, size) => size,
    lineHeight: (face, size) => size * 1.5,
  };
}

// Lays the blocks out on pages of the given size and margins; answers the
// pages, each a list of lines [baseline, text of each stretch joined by "|"].
function lay(blocks, { width = 20, height = 100, margin = 0 } = {}, fonts = fixedFonts()) {
  const pages = [];
  const sink = {
    page: () => pages.push([]),
    line: (stretches, baseline) => {
      let x = margin;
      for (const s of stretches) {
        assert.equal(s.x, x, 'stretches follow each other');
        assert.ok(s.x + s.width <= width - margin + 1e-9 || s.text.length === 1, `"${s.text}" inside the line`);
        x += s.width;
      }
      pages[pages.length - 1].push([baseline, stretches.map((s) => s.text).join('|')]);
    },
  };
  layoutBlocks(blocks, { width, height, margins: { top: margin, right: margin, bottom: margin, left: margin } }, fonts, sink);
  return pages;
}
const piece = (text, extra = {}) => ({ text, face: 'M', underline: false, link: null, ...extra });
const paragraph = (pieces, extra = {}) => ({ pieces, size: 1, before: 0, after: 0, ...extra });
const texts = (pages) => pages.flat().map(([, text]) => text);

test('lines break at spaces, at line feeds and inside words too long for a line', () => {
  const cases = [
    ['words that fit', [piece('one two three four five six')], ['one two three four', 'five six']],
    ['spaces at a break are not drawn', [piece('aaaa    bbbbbbbbbbbbbbbb    c')], ['aaaa', 'bbbbbbbbbbbbbbbb', 'c']],
    ['spaces that start a paragraph are kept', [piece('  indented')], ['  indented']],
    ['a line feed breaks; a final one adds no line', [piece('one\ntwo\n')], ['one', 'two']],
    ['a lone line feed is one empty line', [piece('\n')], []],
    ['a word longer than the line, cut', [piece('x '), piece('a'.repeat(45))], ['x', 'a'.repeat(20), 'a'.repeat(20), 'a'.repeat(5)]],
    ['a word is not cut between pieces of other styles', [piece('aaaa bbbbbbbbbbbbbb'), piece('cc', { face: 'W' })],
      ['aaaa', 'bbbbbbbbbbbbbb|cc']],
    ['neighbouring pieces of one style are drawn as one stretch', [piece('ab '), piece('cd'), piece('e', { link: 'x' })], ['ab cd|e']],
    ['a letter of combining marks stays whole when cut', [piece('e\u0301'.repeat(25))], ['e\u0301'.repeat(20), 'e\u0301'.repeat(5)]],
  ];
  for (const [name, pieces, expected] of cases) assert.deepEqual(texts(lay([paragraph(pieces)])), expected, name);
});

test('a line goes to the next page when it does not fit; a page smaller than a line still takes one', () => {
  const pages = lay([paragraph([piece('aaa bbb ccc ddd')], { size: 10, before: 5, after: 3 })], { width: 40, height: 45 });
  assert.deepEqual(pages.map((lines) => lines.map(([, text]) => text)), [['aaa', 'bbb'], ['ccc', 'ddd']]);
  assert.deepEqual(pages[0].map(([baseline]) => baseline), [15, 30]);
  assert.deepEqual(pages[1].map(([baseline]) => baseline), [10, 25]);
  // Lines 15 points high on pages with 10 points between the margins.
  const tiny = lay([paragraph([piece('a b c')], { size: 10 })], { width: 100, height: 30, margin: 10 });
  assert.deepEqual(tiny.map((lines) => lines.length), [1]);
  const cut = lay([paragraph([piece('abc')], { size: 10 })], { width: 25, height: 30, margin: 10 });
  assert.deepEqual(cut.map((lines) => lines.map(([, text]) => text)), [['a'], ['b'], ['c']]);
  // Nothing to draw still makes one page.
  assert.equal(lay([]).length, 1);
});

test('a very long word is measured once per character it holds, not once per line', () => {
  const fonts = fixedFonts();
  const word = 'QmFzZTY0'.repeat(300000 / 8);
  const lines = texts(lay([paragraph([piece(`Before ${word} after.`)])], { width: 80 }, fonts));
  // The word starts a line of its own, and fills every line but its last.
  assert.equal(lines[0], 'Before');
  assert.ok(lines.slice(1, -1).every((line) => line.length === 80), 'full lines');
  assert.ok(lines.join('') === `Before${word}after.`, 'every letter kept, in order');
  assert.equal(lines.length, 1 + 300000 / 80 + 1);
  // Each distinct character once, plus the words and spaces around it.
  assert.ok(fonts.calls.width < 20, `${fonts.calls.width} measures`);
});

test('PDF font choice: composed letters where a font has them, decomposed where only that form is drawn', () => {
  const font = (name, characters) => ({ name, has: (cp) => characters.includes(String.fromCodePoint(cp)) });
  const choose = createFontChooser([
    font('Latin', 'abcdeqZo\u00e9\u00eb \u0301'),
    font('Other', '\u0436\u1ea1\u0300'),
  ]);
  const cases = [
    ['decomposed letters the first font has composed', 'Cafe\u0301 Zoe\u0308'.slice(3), [{ font: 'Latin', text: 'e\u0301 Zo\u00eb'.normalize('NFC') }]],
    ['a combining mark the font has, on a letter without a composed form', 'q\u0301', [{ font: 'Latin', text: 'q\u0301' }]],
    ['a composed letter the fonts only have decomposed', '\u1ea1\u0300'.normalize('NFC'), [{ font: 'Other', text: '\u1ea1\u0300' }]],
    ['neighbours of one font joined', 'ab \u0436\u0436', [{ font: 'Latin', text: 'ab ' }, { font: 'Other', text: '\u0436\u0436' }]],
  ];
  for (const [name, text, expected] of cases) assert.deepEqual(choose(text), expected, name);
  assert.throws(() => choose('aq\u0308'), (error) => error.codePoint === 0x308);
});
