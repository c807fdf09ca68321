// The dialog's way of writing a file (each section read on the page in
// slices, the document formats written in the export's worker) gives the
// very file the writers gave when they ran on the page with the page's own
// conversions, for every format.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, closeBrowser } from './harness.mjs';
import { zipEntry } from './document-fixture.mjs';
import { DRIVE_OFF } from './page-helpers.mjs';

after(closeBrowser);

const scene = (id, title, content, extra = {}) => ({ id, type: 'scene', title, content, synopsis: 'A *short* one', notes: 'Line one\nLine two', ...extra });
const manuscript = {
  title: 'Atlas',
  items: [
    { id: 'f1', type: 'folder', title: 'Part One', content: '', children: [
      scene('s1', 'Opening', '<p>The <b>big</b> <i>dog</i> <u>barked</u><br>at <a href="https://example.test/a b">a link</a>.</p>'
        + '<h2>Inside</h2><ul><li>one</li><li>two</li></ul><blockquote>Quoted\tand tabbed</blockquote><p></p>'),
      // Markup the editor does not keep: cleaned before any writer sees it.
      scene('s2', 'Stored from elsewhere', '<p>Kept<img src="https://x.test/i.png"> <script>alert(1)</script>'
        + '<a href="javascript:alert(1)">text</a></p><table><tr><td>cell</td></tr></table><iframe src="https://x.test"></iframe>'),
    ] },
    { id: 'f2', type: 'folder', title: 'Part Two', content: '', children: [
      scene('s3', 'தமிழ்', '<p>தமிழ் எழுத்து 10\u202fkm co\u200doperate</p>', { synopsis: '' }),
      scene('s4', '', ''),
    ] },
    { id: 'notes-root', type: 'folder', rootSection: 'notes', title: 'Notes', children: [] },
  ],
};
const FORMATS = ['txt', 'md', 'multimarkdown', 'csv', 'opml', 'fdx', 'rtf', 'docx', 'epub', 'pdf'];

// In the page: each format written both ways, as base64.
async function bothWays({ manuscript, formats }) {
  const { compileManuscript } = await import('/export/compile-manuscript.mjs');
  const { cleanSectionContent } = await import('/export/section-content.mjs');
  const { plainText, richParagraphs } = await import('/export/semantic-content.mjs');
  const { exportText } = await import('/export/text-export.mjs');
  const { exportStructured } = await import('/export/structured-export.mjs');
  const { toBase64 } = await import('/export/base64.mjs');
  const { readSections, exportContent } = await import('/export/export-run.mjs');
  const { createDocumentFile } = await import('/export/document-formats.bundle.mjs');
  const { convertMarkdown } = await import('/export/markdown.bundle.mjs');
  const options = { includeSynopsis: true, includeNotes: true, includeIds: ['f1', 's1', 's2', 's3', 's4'] };
  const out = {};
  for (const format of formats) {
    const onPage = compileManuscript(manuscript, { ...options, cleanContent: cleanSectionContent });
    const text = (value) => toBase64(new TextEncoder().encode(value));
    let before;
    if (['docx', 'epub', 'rtf', 'pdf'].includes(format)) {
      before = toBase64(await createDocumentFile(onPage, format, plainText, { paper: 'letter' }, richParagraphs));
    } else if (format === 'md' || format === 'multimarkdown') before = text(exportText(onPage, format, convertMarkdown));
    else if (format === 'txt') before = text(exportText(onPage, 'txt', plainText));
    else before = text(exportStructured(onPage, format, plainText));
    const compiled = compileManuscript(manuscript, options);
    const conversions = await readSections(compiled, format);
    out[format] = { before, after: await exportContent(compiled, format, { paper: 'letter' }, conversions) };
  }
  return out;
}

test('every format is written as the page wrote it before', async () => {
  // The main page, whose sanitizer cleans the stored markup.
  const app = await startApp({ stubs: DRIVE_OFF });
  const dir = mkdtempSync(join(tmpdir(), 'zp-export-worker-'));
  try {
    const files = await app.page.evaluate(bothWays, { manuscript, formats: FORMATS });
    for (const format of FORMATS) {
      const { before, after } = files[format];
      if (format === 'docx' || format === 'epub' || format === 'pdf') continue;
      assert.equal(Buffer.from(after, 'base64').toString('utf8'), Buffer.from(before, 'base64').toString('utf8'), format);
    }
    // DOCX, EPUB and PDF carry the time they were made (and EPUB an id):
    // their content is compared instead.
    const write = (name, base64) => {
      const path = join(dir, name);
      writeFileSync(path, Buffer.from(base64, 'base64'));
      return path;
    };
    const read = {
      docx: (path) => ['word/document.xml', 'word/styles.xml', 'word/settings.xml'].map((entry) => zipEntry(path, entry)),
      epub: (path) => ['OEBPS/nav.xhtml', 'OEBPS/section0.xhtml', 'OEBPS/section1.xhtml', 'OEBPS/section2.xhtml', 'OEBPS/section3.xhtml']
        .map((entry) => zipEntry(path, entry)),
      pdf: (path) => [execFileSync('pdftotext', ['-enc', 'UTF-8', '-layout', path, '-'], { encoding: 'utf8' }),
        execFileSync('pdfinfo', [path], { encoding: 'utf8' }).replace(/^(CreationDate|ModDate):.*$/gm, '')],
    };
    for (const [format, contentOf] of Object.entries(read)) {
      const before = contentOf(write(`before.${format}`, files[format].before));
      const after = contentOf(write(`after.${format}`, files[format].after));
      assert.deepEqual(after, before, format);
      assert.ok(after.join('').includes('Opening'), format);
    }
    assert.deepEqual(app.errors, []);
  } finally {
    rmSync(dir, { recursive: true, force: true });
    await app.stop();
  }
});
