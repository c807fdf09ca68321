// The built document-formats bundle writes DOCX, EPUB, RTF and PDF files
// that real readers accept: epubcheck, python-docx, LibreOffice, qpdf and
// poppler's tools.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync, execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { loadDocumentFormats, everyFeature, withContent, toRich, toText, libreOfficeText, zipEntry } from './document-fixture.mjs';

const run = promisify(execFile);
const FONT_ERROR = 'The bundled PDF fonts do not support some characters; use DOCX or EPUB for this text.';
let formats;
let dir;

before(async () => {
  formats = await loadDocumentFormats();
  dir = mkdtempSync(join(tmpdir(), 'zp-docs-'));
});
after(() => rmSync(dir, { recursive: true, force: true }));

async function write(name, compiled, format, settings = {}, rich = toRich) {
  const bytes = await formats.createDocumentFile(compiled, format, toText, settings, rich);
  assert.ok(bytes instanceof Uint8Array);
  const path = join(dir, name);
  writeFileSync(path, bytes);
  return path;
}

const text = (command, args) => execFileSync(command, args, { encoding: 'utf8' });
const python = (script, path) => JSON.parse(text('/usr/bin/python3', ['-c', script, path]));

test('every format: margins are checked first, then the format', async () => {
  const compiled = everyFeature();
  for (const format of ['docx', 'epub', 'rtf', 'pdf', 'odt']) {
    for (const settings of [{ marginLeft: '300', marginRight: '300' }, { marginTop: '' }, { marginBottom: '-1' }]) {
      await assert.rejects(formats.createDocumentFile(compiled, format, toText, settings, toRich),
        { message: 'Margins must be non-negative and leave a printable area.' }, `${format} ${JSON.stringify(settings)}`);
    }
  }
  await assert.rejects(formats.createDocumentFile(compiled, 'odt', toText, {}, toRich),
    (e) => e instanceof TypeError && e.message === 'Unsupported document format');
});

test('EPUB: epubcheck finds no error with blank titles, U+FFFF and a link with a space, rich or plain', async () => {
  const blankTitle = await write('blank.epub', everyFeature('   '), 'epub');
  const plain = await write('plain.epub', everyFeature(), 'epub', {}, null);
  const checks = await Promise.all([blankTitle, plain].map((path) => run('java', ['-jar', '/usr/share/java/epubcheck.jar', path])
    .then(({ stdout, stderr }) => stdout + stderr, (error) => `${error.stdout}${error.stderr}`)));
  for (const report of checks) assert.match(report, /0 fatals \/ 0 errors/, report);

  const listing = zipEntry;
  const nav = listing(blankTitle, 'OEBPS/nav.xhtml');
  assert.match(nav, /<li><a href="section0.xhtml">Chapter \{1\} \\ Café<\/a><\/li><li><a href="section1.xhtml">Untitled section<\/a><\/li><li><a href="section2.xhtml">Untitled section<\/a><\/li>/);
  assert.match(listing(blankTitle, 'OEBPS/package.opf'), /<dc:title>Untitled book<\/dc:title>/);
  assert.match(listing(blankTitle, 'OEBPS/section1.xhtml'), /<title>Untitled book<\/title>.*<h1>   <\/h1><p>Not a character \uFFFD here &amp; &lt;there&gt;<\/p><p><strong>தமிழ் எழுத்து<\/strong><\/p><p>A synopsis<br\/>over two lines<\/p><p>Private notes<\/p>/s);
  const first = listing(blankTitle, 'OEBPS/section0.xhtml');
  assert.match(first, /<p>First line<br\/>second line<\/p><h2>A heading inside<\/h2>/);
  assert.match(first, /<a href="https:\/\/example.com\/a%20b">spaced link<\/a>/);
  assert.match(first, /<a href="mailto:author@example.com">mail<\/a> and broken\./);
  assert.match(listing(plain, 'OEBPS/section0.xhtml'), /<p>First line<\/p><p>second line<\/p>/);
});

test('EPUB: "mimetype" is the first entry, stored; every export gets a new identifier', async () => {
  const a = readFileSync(await write('a.epub', everyFeature(), 'epub'));
  const b = readFileSync(await write('b.epub', everyFeature(), 'epub'));
  assert.equal(a.readUInt32LE(0), 0x04034b50);
  assert.equal(a.readUInt16LE(8), 0, 'stored without compression');
  const nameLength = a.readUInt16LE(26);
  assert.equal(a.subarray(30, 30 + nameLength).toString(), 'mimetype');
  assert.equal(a.subarray(30 + nameLength + a.readUInt16LE(28)).subarray(0, 20).toString(), 'application/epub+zip');
  const id = (bytes, name) => {
    writeFileSync(join(dir, name), bytes);
    return /urn:uuid:([0-9a-f-]{36})/.exec(zipEntry(join(dir, name), 'OEBPS/package.opf'))[1];
  };
  assert.notEqual(id(a, 'a.epub'), id(b, 'b.epub'));
});

const DOCX_READ = `
import sys, json, docx
d = docx.Document(sys.argv[1])
s = d.sections[0]
rels = [r.target_ref for r in d.part.rels.values() if r.reltype.endswith('/hyperlink')]
print(json.dumps({
  'paragraphs': [[p.style.name, p.text] for p in d.paragraphs],
  'page': [s.page_width.twips, s.page_height.twips, str(s.orientation)],
  'margins': [s.top_margin.twips, s.right_margin.twips, s.bottom_margin.twips, s.left_margin.twips],
  'title': d.core_properties.title,
  'links': rels,
  'colours': sorted({str(r.font.color.rgb) for p in d.paragraphs for r in p.runs if r.font.color.rgb is not None}),
}))`;

test('DOCX read by python-docx: headings by depth, line breaks kept, links, layout and colour', async () => {
  const path = await write('book.docx', everyFeature(), 'docx', { textColor: '#336699', pageColor: '#fafafa' });
  const doc = python(DOCX_READ, path);
  assert.deepEqual(doc.paragraphs.slice(0, 4), [
    ['Heading 1', 'Chapter {1} \\ Café'],
    ['Normal', 'The big dog {barked} at C:\\path'],
    ['Normal', 'First line\nsecond line'],
    ['Heading 2', 'A heading inside'],
  ]);
  assert.deepEqual(doc.paragraphs.slice(6), [
    ['Heading 2', '   '],
    ['Normal', 'Not a character \uffff here & <there>'.replace('\uffff', '\ufffd')],
    ['Normal', 'தமிழ் எழுத்து'],
    ['Normal', 'A synopsis\nover two lines'],
    ['Normal', 'Private notes'],
    ['Normal', '10\u202fkm, co\u200doperate, left\u200eright, one\u2028two'],
  ]);
  assert.deepEqual(doc.links.sort(), ['https://example.com/a%20b', 'mailto:author@example.com']);
  assert.deepEqual(doc.page, [11906, 16838, 'PORTRAIT (0)']);
  assert.deepEqual(doc.margins, [1440, 1440, 1440, 1440]);
  assert.equal(doc.title, 'The Book & <Co>');
  assert.deepEqual(doc.colours, ['336699']);
  assert.match(zipEntry(path, 'word/document.xml'), /<w:background w:color="fafafa"\/>/);

  const letter = python(DOCX_READ, await write('letter.docx', withContent('opening'), 'docx',
    { paper: 'letter', orientation: 'landscape', marginTop: '36', marginRight: '0', marginBottom: '18', marginLeft: '100' }));
  assert.deepEqual(letter.page, [15840, 12240, 'LANDSCAPE (1)']);
  assert.deepEqual(letter.margins, [720, 0, 360, 2000]);
});

const DOCX_LINKS = `
import sys, json, docx
from docx.oxml.ns import qn
d = docx.Document(sys.argv[1])
rels = d.part.rels
print(json.dumps([[h.get(qn('r:id')) in rels and rels[h.get(qn('r:id'))].target_ref, ''.join(t.text for t in h.iter(qn('w:t')))]
  for h in d.element.body.iter(qn('w:hyperlink'))]))`;

test('DOCX links: each points at its own target, a target met twice shares one relationship', async () => {
  const rich = () => [
    { type: 'paragraph', runs: [{ text: 'one', link: 'https://example.com/x' }, { text: ' and ' }, { text: 'two', link: 'mailto:a@example.com', bold: true }] },
    { type: 'paragraph', runs: [{ text: 'again', link: 'https://example.com/x' }, { text: 'line\nbreak', link: 'https://example.com/y' }] },
  ];
  const path = await write('links.docx', withContent('any'), 'docx', {}, rich);
  assert.deepEqual(python(DOCX_LINKS, path), [
    ['https://example.com/x', 'one'], ['mailto:a@example.com', 'two'],
    ['https://example.com/x', 'again'], ['https://example.com/y', 'linebreak'],
  ]);
  const rels = zipEntry(path, 'word/_rels/document.xml.rels').match(/relationships\/hyperlink"/g);
  assert.equal(rels.length, 3);
});

test('RTF and DOCX converted to text by LibreOffice: the source text, no stray spaces, line breaks kept', async () => {
  const rtf = await write('story.rtf', withContent('opening', 'Chapter {1} \\ Café'), 'rtf');
  const docx = await write('story-docx.docx', withContent('opening', 'Chapter {1} \\ Café'), 'docx');
  libreOfficeText([rtf, docx], dir, join(dir, 'office-profile'));
  const expected = [
    'Chapter {1} \\ Café',
    'The big dog {barked} at C:\\path',
    'First line', 'second line',
    'A heading inside',
    'Café under spaced link and mail and broken.',
    '',
  ];
  for (const name of ['story.txt', 'story-docx.txt']) {
    const lines = readFileSync(join(dir, name), 'utf8').replace(/^\uFEFF/, '').replace(/\r/g, '').replace(/\n$/, '').split('\n');
    assert.deepEqual(lines, expected, name);
  }
});

test('RTF: layout in the header, plain text without the rich conversion', async () => {
  const rtf = readFileSync(await write('plain.rtf', everyFeature(), 'rtf', {}, null), 'utf8');
  assert.ok(rtf.startsWith('{\\rtf1\\ansi\\deff0\\uc1{\\fonttbl{\\f0 Times New Roman;}}{\\colortbl;\\red0\\green0\\blue0;}\\paperw11906\\paperh16838\\margl1440\\margr1440\\margt1440\\margb1440\\f0\\fs24\\cf1 '));
  assert.match(rtf, /\{First line\}\\par\n\{second line\}\\par\n/);
  assert.match(rtf, /^[\x00-\x7f]*$/);
});

test('PDF: qpdf accepts it, layout by pdfinfo, Tamil set in the Tamil font, invisible characters do not fail', async () => {
  const path = await write('book.pdf', everyFeature(undefined, { nonCharacter: false }), 'pdf', { pageColor: '#fffaf0' });
  assert.match(text('qpdf', ['--check', path]), /No syntax or stream encoding errors/);
  assert.match(text('pdfinfo', [path]), /Page size:\s+595.28 x 841.89 pts/);
  const fonts = text('pdffonts', [path]);
  assert.match(fonts, /NotoSansTamil-Bold/);
  assert.match(fonts, /Roboto-Regular/);
  const words = text('pdftotext', ['-enc', 'UTF-8', path, '-']);
  for (const expected of ['Chapter {1} \\ Café', 'First line\nsecond line', 'தமிழ் எழுத்து', '10 km, cooperate, leftright, one\ntwo', 'A synopsis\nover two lines']) {
    assert.ok(words.includes(expected), `${JSON.stringify(expected)} in ${JSON.stringify(words)}`);
  }
  const raw = readFileSync(path, 'latin1');
  assert.match(raw, /\/URI \(https:\/\/example\.com\/a%20b\)/);
  assert.match(raw, /\/URI \(mailto:author@example\.com\)/);
  assert.doesNotMatch(raw, /99999/);

  const letter = await write('letter.pdf', withContent('opening'), 'pdf', { paper: 'letter', orientation: 'landscape' });
  assert.match(text('pdfinfo', [letter]), /Page size:\s+792 x 612 pts/);
  const plain = await write('plain.pdf', everyFeature(undefined, { nonCharacter: false }), 'pdf', {}, null);
  assert.match(text('qpdf', ['--check', plain]), /No syntax or stream encoding errors/);
});

test('PDF: Chinese and emoji are refused with the fonts text, the character and its section; DOCX and EPUB take them', async () => {
  for (const [content, title, detail] of [
    ['chinese', 'Far East', 'U+4E2D "中" in "Far East"'],
    ['emoji', '', 'U+1F600 "😀" in "Untitled section"'],
  ]) {
    await assert.rejects(formats.createDocumentFile(withContent(content, title), 'pdf', toText, {}, toRich),
      { message: `${FONT_ERROR} First unsupported character: ${detail}.` });
    for (const format of ['docx', 'epub']) {
      assert.ok((await formats.createDocumentFile(withContent(content, title), format, toText, {}, toRich)).length > 0);
    }
  }
});

test('EPUB: a synopsis and notes keep their line breaks, and blank lines part their paragraphs', async () => {
  const compiled = withContent('opening');
  Object.assign(compiled.sections[0], { synopsis: 'One\n\n\nTwo\r\nthree\n  \n', notes: '\nFour <5>' });
  const path = await write('planning.epub', compiled, 'epub');
  assert.match(zipEntry(path, 'OEBPS/section0.xhtml'), /<p>One<\/p><p>Two<br\/>three<\/p><p>Four &lt;5&gt;<\/p><\/body>/);
});

test('PDF: a letter and its combining mark are set as the accented letter; only what no font draws is refused', async () => {
  const compiled = withContent('opening', 'Cafe\u0301 and Zoe\u0308');
  compiled.sections[0].synopsis = 'nai\u0308ve \u0b95\u0bcd';
  const path = await write('composed.pdf', compiled, 'pdf');
  const words = text('pdftotext', ['-enc', 'UTF-8', path, '-']).normalize('NFC');
  assert.ok(words.includes('Café and Zoë'), words);
  assert.ok(words.includes('naïve'), words);
  // A combining mark that neither font has, on a letter with no composed form.
  await assert.rejects(formats.createDocumentFile(withContent('opening', 'q\u0308'), 'pdf', toText, {}, toRich),
    { message: `${FONT_ERROR} First unsupported character: U+0308 "\u0308" in "q\u0308".` });
});

test('PDF: a word longer than the line is cut where it must, however long, and every letter is kept', async () => {
  const cases = [10000, 300000].map((length) => {
    const word = 'QmFzZTY0'.repeat(length / 8);
    return { length, compiled: { version: 1, title: 'Book', sections: [{ id: 's', type: 'scene', title: 'Blob', content: 'x',
      structural: false, frontMatter: false, children: [], synopsis: `Before ${word} after.` }] }, word };
  });
  for (const { length, compiled, word } of cases) {
    const path = await write(`long-${length}.pdf`, compiled, 'pdf', { paper: 'letter', orientation: 'landscape' });
    assert.match(text('qpdf', ['--check', path]), /No syntax or stream encoding errors/);
    const lines = text('pdftotext', ['-enc', 'UTF-8', path, '-']).split('\n').filter((line) => line.trim() !== '');
    assert.equal(lines.join('').replace(/\s/g, ''), `BlobBefore${word}after.`, `${length} letters`);
    assert.ok(lines.length > length / 200, `${length} letters on ${lines.length} lines`);
  }
});
