// The document formats in the shipping program's own web engine (WebKitGTK):
// the served bundle, with the page's own compiler and HTML conversions,
// writes DOCX, EPUB, RTF and PDF that their readers accept, and refuses a
// PDF its fonts cannot set.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { inspectProgram } from './webview-remote.mjs';
import { zipEntry } from '../page/document-fixture.mjs';

const text = (command, args) => execFileSync(command, args, { encoding: 'utf8' });

// Runs in the page: one export per format; base64 bytes or the error text.
async function exportAll({ manuscript, formats }) {
  const { createDocumentFile } = await import('/export/document-formats.bundle.mjs');
  const { compileManuscript } = await import('/export/compile-manuscript.mjs');
  const { plainText, richParagraphs } = await import('/export/semantic-content.mjs');
  const out = {};
  for (const [name, format, m] of formats.map((f) => (typeof f === 'string' ? [f, f, manuscript] : f))) {
    try {
      const bytes = await createDocumentFile(compileManuscript(m, {}), format, plainText, { paper: 'letter' }, richParagraphs);
      let binary = '';
      for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      out[name] = { base64: btoa(binary) };
    } catch (error) {
      out[name] = { error: error.message };
    }
  }
  return out;
}

const manuscript = {
  title: 'Window Book',
  items: [
    { id: 'f1', type: 'folder', title: 'Part One', children: [
      { id: 's1', type: 'scene', title: 'Opening', content: '<p>The <b>big</b> dog<br>and a <a href="https://example.test/a b">link</a>.</p><h2>Inside</h2><p>தமிழ் எழுத்து 10\u202fkm co\u200doperate</p>' },
    ] },
  ],
};
const chinese = { title: 'Other', items: [{ id: 'c', type: 'scene', title: 'East', content: '<p>中文</p>' }] };

test('in the real window the bundle writes all four formats and refuses Chinese in a PDF', async () => {
  const program = await inspectProgram();
  const dir = mkdtempSync(join(tmpdir(), 'zp-docs-window-'));
  try {
    const results = await program.run(exportAll, { manuscript, formats: ['docx', 'epub', 'rtf', 'pdf', ['chinese', 'pdf', chinese]] }, 120000);
    for (const format of ['docx', 'epub', 'rtf', 'pdf']) {
      assert.equal(results[format].error, undefined, format);
      writeFileSync(join(dir, `book.${format}`), Buffer.from(results[format].base64, 'base64'));
    }
    const pdf = join(dir, 'book.pdf');
    assert.match(text('qpdf', ['--check', pdf]), /No syntax or stream encoding errors/);
    assert.match(text('pdfinfo', [pdf]), /Page size:\s+612 x 792 pts/);
    assert.match(text('pdffonts', [pdf]), /NotoSansTamil-Regular/);
    assert.match(text('pdftotext', ['-enc', 'UTF-8', pdf, '-']), /Part One\nOpening\nThe big dog\nand a link\.\n\nInside\nதமிழ் எழுத்து 10 km cooperate/);
    const docx = JSON.parse(text('/usr/bin/python3', ['-c', `
import sys, json, docx
d = docx.Document(sys.argv[1])
print(json.dumps([[p.style.name, p.text] for p in d.paragraphs]))`, join(dir, 'book.docx')]));
    // (This python-docx leaves hyperlink text out of a paragraph's text.)
    assert.deepEqual(docx.slice(0, 4), [['Heading 1', 'Part One'], ['Heading 2', 'Opening'], ['Normal', 'The big dog\nand a .'], ['Heading 2', 'Inside']]);
    assert.match(zipEntry(join(dir, 'book.epub'), 'OEBPS/section1.xhtml'), /<p>The <strong>big<\/strong> dog<br\/>and a <a href="https:\/\/example.test\/a%20b">link<\/a>\.<\/p><h2>Inside<\/h2>/);
    assert.match(readFileSync(join(dir, 'book.rtf'), 'utf8'), /\\paperw12240\\paperh15840.*\{The \}\{\\b big\}\{ dog\}\{\\line \}\{and a \}\{link\}\{\.\}\\par/s);
    assert.match(results.chinese.error, /^The bundled PDF fonts do not support some characters; use DOCX or EPUB for this text\. First unsupported character: U\+4E2D "中" in "East"\.$/);
  } finally {
    rmSync(dir, { recursive: true, force: true });
    await program.stop();
  }
});
