// The document writers' shared rules in Node: the page layout, RTF escaping
// and runs, links, and the PDF font choice.
import test from 'node:test';
import assert from 'node:assert/strict';
import { pageLayout, twips, documentLink, flattenSections, sectionParagraphs, MARGIN_ERROR } from '../../src/export/document-layout.mjs';
import { escapeRtf, writeRtf } from '../../src/export/rtf-writer.mjs';
import { createFontChooser, fontErrorText, FONT_ERROR } from '../../src/export/pdf-fonts.mjs';

test('page layout: paper, orientation, margins and colours', () => {
  const cases = [
    [{}, { width: 595.28, height: 841.89, margins: [72, 72, 72, 72], textColor: '#000000', pageColor: '#ffffff' }],
    [{ paper: 'letter', orientation: 'landscape' }, { width: 792, height: 612 }],
    [{ paper: 'a4', orientation: 'landscape' }, { width: 841.89, height: 595.28 }],
    [{ marginTop: '0', marginRight: 0, marginBottom: '10.5', marginLeft: '1' }, { margins: [0, 0, 10.5, 1] }],
    [{ margin: '36', marginLeft: '50' }, { margins: [36, 36, 36, 50] }],
    [{ textColor: 'red', pageColor: '#fff' }, { textColor: '#000000', pageColor: '#ffffff' }],
    [{ textColor: '#A0b1C2', pageColor: '#102030' }, { textColor: '#A0b1C2', pageColor: '#102030' }],
  ];
  for (const [settings, want] of cases) {
    const got = pageLayout(settings);
    const m = got.margins;
    const flat = { width: got.width, height: got.height, margins: [m.top, m.right, m.bottom, m.left], textColor: got.textColor, pageColor: got.pageColor };
    for (const [key, value] of Object.entries(want)) assert.deepEqual(flat[key], value, `${JSON.stringify(settings)} ${key}`);
  }
  for (const bad of [
    { marginLeft: '300', marginRight: '300' },
    { marginTop: '' }, { marginTop: '  ' }, { marginBottom: '-1' }, { marginLeft: 'abc' },
    { paper: 'letter', orientation: 'landscape', marginTop: '306', marginBottom: '306' },
  ]) {
    assert.throws(() => pageLayout(bad), { message: MARGIN_ERROR }, JSON.stringify(bad));
  }
  assert.deepEqual([595.28, 841.89, 612, 792, 72, 0.025, 0.075].map(twips), [11906, 16838, 12240, 15840, 1440, 1, 2]);
});

test('links: allowed schemes in their normal form, anything a reader would reject dropped', () => {
  const cases = [
    ['https://example.com/a b', 'https://example.com/a%20b'],
    [' HTTP://Example.com ', 'http://example.com/'],
    ['mailto:someone@example.com', 'mailto:someone@example.com'],
    ['https://exa mple.com/', null],
    ['https://example.com:99999/', null],
    ['http://[::1', null],
    ['javascript:alert(1)', null],
    ['ftp://example.com/', null],
    [undefined, null],
  ];
  for (const [link, want] of cases) assert.equal(documentLink(link), want, String(link));
});

test('sections are flattened depth-first without structural ones; paragraphs from rich or plain text', () => {
  const compiled = { sections: [
    { id: 'f', structural: true, children: [{ id: 'a', structural: false, title: 'A', children: [{ id: 'b', title: 'B', children: [] }] }] },
    { id: 'c', title: 'C', children: [] },
  ] };
  assert.deepEqual(flattenSections(compiled).map(({ section, depth }) => [section.id, depth]), [['a', 1], ['b', 2], ['c', 0]]);
  assert.deepEqual(sectionParagraphs('x', () => 'one\n\ntwo', null),
    [{ type: 'paragraph', runs: [{ text: 'one' }] }, { type: 'paragraph', runs: [{ text: '' }] }, { type: 'paragraph', runs: [{ text: 'two' }] }]);
  assert.deepEqual(sectionParagraphs('x', null, () => [[{ text: 'bare' }], { type: 'heading2', runs: [{ text: 'h' }] }]),
    [{ type: 'paragraph', runs: [{ text: 'bare' }] }, { type: 'heading2', runs: [{ text: 'h' }] }]);
});

test('RTF escaping: braces, backslashes, line feeds and every non-ASCII unit', () => {
  assert.equal(escapeRtf('a{b}\\c'), 'a\\{b\\}\\\\c');
  assert.equal(escapeRtf('x\ny\tz'), 'x\\line y\\u9?z');
  assert.equal(escapeRtf('é😀'), '\\u233?\\u-10179?\\u-8704?');
});

test('RTF: the header states the layout; plain runs gain no space, marked runs one after their control words', () => {
  const sections = [{ section: { title: 'T{1}', synopsis: 'syn', notes: '' }, depth: 0, paragraphs: [
    { type: 'heading2', runs: [{ text: 'the ' }, { text: 'big', bold: true, italics: true, underline: true }, { text: ' dog', link: 'https://x.org' }] },
  ] }];
  const rtf = writeRtf(sections, pageLayout({ textColor: '#10ff80' }));
  assert.equal(rtf, '{\\rtf1\\ansi\\deff0\\uc1{\\fonttbl{\\f0 Times New Roman;}}{\\colortbl;\\red16\\green255\\blue128;}'
    + '\\paperw11906\\paperh16838\\margl1440\\margr1440\\margt1440\\margb1440\\f0\\fs24\\cf1 '
    + '\\b T\\{1\\}\\b0\\par\n{the }{\\b\\i\\ul big}{ dog}\\par\nsyn\\par\n}');
  const landscape = writeRtf([], pageLayout({ paper: 'letter', orientation: 'landscape', marginLeft: '0' }));
  assert.match(landscape, /\\paperw15840\\paperh12240\\margl0\\margr1440\\margt1440\\margb1440/);
});

// Two small fonts stand in for Roboto (ASCII, é, a combining accent) and the
// Tamil font (Tamil letters and the joiners).
const latin = new Set([...Array.from({ length: 95 }, (_, i) => 32 + i), 0xa0, 0xe9, 0x301]);
const tamil = new Set([0x20, 0xb95, 0xbcd, 0xbb7, 0x200c, 0x200d]);
const chooser = () => createFontChooser([{ name: 'Roboto', has: (cp) => latin.has(cp) }, { name: 'NotoTamil', has: (cp) => tamil.has(cp) }]);

test('PDF font choice: clusters by font, neighbours joined, invisible characters mapped or dropped', () => {
  const split = chooser();
  const cases = [
    ['plain ascii\ttext\n', [['Roboto', 'plain ascii\ttext\n']]],
    ['', []],
    // A letter and its combining mark are drawn composed where the font has the composed letter.
    ['cafe\u0301 é', [['Roboto', 'café é']]],
    ['a க்ஷ b', [['Roboto', 'a '], ['NotoTamil', 'க்ஷ'], ['Roboto', ' b']]],
    ['க\u200dஷ', [['NotoTamil', 'க\u200dஷ']]],
    ['10\u202fkm', [['Roboto', '10\u00a0km']]],
    ['one\u2028two\u2029three', [['Roboto', 'one\ntwo\nthree']]],
    ['a\u200db\u200ec\ufe0fd\u2060', [['Roboto', 'abcd']]],
  ];
  for (const [text, want] of cases) {
    assert.deepEqual(split(text).map((p) => [p.font, p.text]), want, JSON.stringify(text));
  }
});

test('PDF font choice: text no font covers is refused with the first such character', () => {
  const split = chooser();
  for (const [text, codePoint] of [['ok 中文', 0x4e2d], ['smile 😀', 0x1f600], ['👍\u200d', 0x1f44d], ['\ufffe', 0xfffe]]) {
    assert.throws(() => split(text), (error) => error.message === FONT_ERROR && error.codePoint === codePoint, text);
  }
  assert.equal(fontErrorText(0x4e2d, 'Chapter 1'), `${FONT_ERROR} First unsupported character: U+4E2D "中" in "Chapter 1".`);
  assert.equal(fontErrorText(0x1f600, '  '), `${FONT_ERROR} First unsupported character: U+1F600 "😀" in "Untitled section".`);
});
