// A compiled manuscript with every feature the document writers handle, the
// two conversions the export dialog would hand them (as tables instead of an
// HTML parser), and the built document-formats bundle loaded in Node.
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { execFileSync } from 'node:child_process';
import { ROOT } from './harness.mjs';

const BUILD = process.env.ZP_BUILD_DIR || join(ROOT, 'build');
export const BUNDLE = join(BUILD, 'generated', 'bundles', 'export', 'document-formats.bundle.mjs');

export async function loadDocumentFormats() {
  if (!existsSync(BUNDLE)) throw new Error(`${BUNDLE} is missing: build the project first`);
  return import(pathToFileURL(BUNDLE).href);
}

// Content HTML → blocks of runs, and → plain text.
export const RICH = {
  opening: [
    { type: 'paragraph', runs: [{ text: 'The ' }, { text: 'big', bold: true }, { text: ' dog {barked} at C:\\path' }] },
    { type: 'paragraph', runs: [{ text: 'First line' }, { text: '\n' }, { text: 'second line' }] },
    { type: 'heading2', runs: [{ text: 'A heading inside' }] },
    { type: 'paragraph', runs: [
      { text: 'Café ', italics: true }, { text: 'under', underline: true }, { text: ' ' },
      { text: 'spaced link', link: 'https://example.com/a b' }, { text: ' and ' },
      { text: 'mail', link: 'mailto:author@example.com' }, { text: ' and ' },
      { text: 'broken', link: 'https://example.com:99999/' }, { text: '.' },
    ] },
    { type: 'paragraph', runs: [] },
  ],
  odd: [
    { type: 'paragraph', runs: [{ text: 'Not a character \uffff here & <there>' }] },
    { type: 'list-item', runs: [{ text: 'தமிழ் எழுத்து', bold: true }] },
  ],
  tamil: [
    { type: 'paragraph', runs: [{ text: 'A character here & <there>' }] },
    { type: 'list-item', runs: [{ text: 'தமிழ் எழுத்து', bold: true }] },
  ],
  invisible: [{ type: 'paragraph', runs: [{ text: '10\u202fkm, co\u200doperate, left\u200eright, one\u2028two' }] }],
  chinese: [{ type: 'paragraph', runs: [{ text: 'Latin then 中文' }] }],
  emoji: [{ type: 'paragraph', runs: [{ text: 'Happy 😀' }] }],
};
export const PLAIN = {
  opening: 'The big dog {barked} at C:\\path\nFirst line\nsecond line\nA heading inside\nCafé under spaced link and mail and broken.',
  odd: 'Not a character \uffff here & <there>\nதமிழ் எழுத்து',
  tamil: 'A character here & <there>\nதமிழ் எழுத்து',
  invisible: '10\u202fkm, co\u200doperate, left\u200eright, one\u2028two',
  chinese: 'Latin then 中文',
  emoji: 'Happy 😀',
};
export const toRich = (html) => RICH[html] ?? [];
export const toText = (html) => PLAIN[html] ?? '';

const scene = (id, title, content, extra = {}) => ({
  id, type: 'scene', title, content, structural: false, frontMatter: false, children: [], ...extra,
});

// Top level: a chapter with the rich content; a structural folder around a
// blank-titled scene with synopsis and notes; an untitled scene with U+FFFF.
// The PDF fonts have no glyph for U+FFFF: PDF tests leave it out.
export function everyFeature(title = 'The Book & <Co>', { nonCharacter = true } = {}) {
  return {
    version: 1,
    title,
    sections: [
      scene('one', 'Chapter {1} \\ Café', 'opening'),
      { id: 'part', type: 'folder', title: '', content: '', structural: true, frontMatter: false, children: [
        scene('two', '   ', nonCharacter ? 'odd' : 'tamil', { synopsis: 'A synopsis\nover two lines', notes: 'Private notes' }),
      ] },
      scene('three', '', 'invisible'),
    ],
  };
}

export function withContent(content, title = 'Section') {
  return { version: 1, title: 'Book', sections: [scene('s', title, content)] };
}

// LibreOffice headless converts files to UTF-8 text in one run.
export function libreOfficeText(files, outDir, profileDir) {
  execFileSync('soffice', [
    '--headless', `-env:UserInstallation=${pathToFileURL(profileDir).href}`,
    '--convert-to', 'txt:Text (encoded):UTF8', '--outdir', outDir, ...files,
  ], { stdio: 'pipe', timeout: 600000 });
}

// One entry of a ZIP container (DOCX, EPUB) as text, read by Python's zipfile.
export function zipEntry(path, name) {
  return execFileSync('/usr/bin/python3', ['-c',
    'import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read(sys.argv[2]))', path, name], { encoding: 'utf8' });
}
