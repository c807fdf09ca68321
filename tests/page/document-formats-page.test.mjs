// The served document-formats bundle in the browser: it loads from the page
// set alone, writes all four formats, and refuses what the PDF fonts cannot
// set without calling the host.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { startApp, closeBrowser } from './harness.mjs';
import { everyFeature, withContent, RICH, PLAIN, zipEntry } from './document-fixture.mjs';

after(closeBrowser);

// Runs createDocumentFile in the page; answers base64 bytes or the error text.
const exportInPage = (page, compiled, format, settings = {}) => page.evaluate(async ([c, f, s, rich, plain]) => {
  const { createDocumentFile } = await import('/export/document-formats.bundle.mjs');
  try {
    const bytes = await createDocumentFile(c, f, (html) => plain[html] ?? '', s, (html) => rich[html] ?? []);
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return { base64: btoa(binary) };
  } catch (error) {
    return { error: error.message };
  }
}, [compiled, format, settings, RICH, PLAIN]);

test('the bundle loads from the page set alone and writes DOCX, EPUB, RTF and PDF in the browser', async () => {
  const app = await startApp({ path: '/__test/blank' });
  const dir = mkdtempSync(join(tmpdir(), 'zp-docs-page-'));
  const requests = [];
  app.page.on('request', (request) => requests.push(request.url()));
  try {
    const compiled = everyFeature(undefined, { nonCharacter: false });
    for (const [format, check] of [
      ['pdf', (path) => assert.match(execFileSync('qpdf', ['--check', path], { encoding: 'utf8' }), /No syntax or stream encoding errors/)],
      ['docx', (path) => assert.match(zipEntry(path, 'word/document.xml'), /Chapter \{1\} \\ Café/)],
      ['epub', (path) => assert.match(zipEntry(path, 'OEBPS/nav.xhtml'), /Untitled section/)],
      ['rtf', (path) => assert.match(readFileSync(path, 'utf8'), /^\{\\rtf1.*\{First line\}\{\\line \}\{second line\}/s)],
    ]) {
      const answer = await exportInPage(app.page, compiled, format);
      assert.equal(answer.error, undefined, format);
      const path = join(dir, `book.${format}`);
      writeFileSync(path, Buffer.from(answer.base64, 'base64'));
      check(path);
    }
    assert.deepEqual([...new Set(requests.map((url) => new URL(url).pathname))], ['/export/document-formats.bundle.mjs']);
    assert.ok(requests.every((url) => url.startsWith(app.origin)));
    assert.deepEqual(app.errors, []);
  } finally {
    rmSync(dir, { recursive: true, force: true });
    await app.stop();
  }
});

test('PDF of Chinese or emoji is refused in the page with the fonts text, and no command reaches the host', async () => {
  const app = await startApp({ path: '/__test/blank', stubs: { save_compiled_export: '() => { window.__hostCalls = (window.__hostCalls ?? 0) + 1; return true; }' } });
  try {
    for (const content of ['chinese', 'emoji']) {
      const answer = await exportInPage(app.page, withContent(content, 'Far East'), 'pdf');
      assert.match(answer.error, /^The bundled PDF fonts do not support some characters; use DOCX or EPUB for this text\. First unsupported character: U\+(4E2D|1F600) .* in "Far East"\.$/);
      assert.ok((await exportInPage(app.page, withContent(content, 'Far East'), 'epub')).base64);
    }
    assert.equal(await app.page.evaluate(() => window.__hostCalls ?? 0), 0);
  } finally {
    await app.stop();
  }
});
