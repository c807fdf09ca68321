// Exporting in the shipping program's window: the document writers run in
// the export's module worker, served from the page's own scheme; the Export
// button, the export dialog and the system's save dialog, which starts in the
// Documents folder (at home once there is none) with "{title}.txt" proposed,
// asks before anything is replaced, and is answered as cancelled when the
// window closes while it is open.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, existsSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  startDisplay, startProgram, findWindow, requestClose, waitUntil, withTestHost, pointer, binderBorder, captureWindow,
  startSessionBus,
} from './display.mjs';
import { startApp, closeBrowser } from '../page/harness.mjs';
import { inspectProgram } from './webview-remote.mjs';
import { DRIVE_OFF, seedAndRestart } from '../page/page-helpers.mjs';

const APP_ID = 'dad.azudoviveru.zevudod';
const CARD = [266, 289];
const TITLE = 'Window Book';
const BOOK = {
  id: 'book-1', title: TITLE, modifiedAt: 5,
  manuscript: { title: TITLE, items: [
    { id: 'f1', type: 'folder', title: 'Part', expanded: true, content: '', children: [
      { id: 's1', type: 'scene', title: 'Chapter', content: '<p>Plain words only.</p>', status: 'To Do', synopsis: '', notes: '' },
    ] },
  ] },
};
const RECORD = JSON.stringify({ book: BOOK });

// Where the Export button is in a 1280 × 800 page with the book open, and
// the colour of the dialog's "Export book" button (the theme's accent),
// measured in Chromium on the same page set.
async function measureExportButton() {
  const app = await startApp({ stubs: DRIVE_OFF });
  try {
    await app.page.setViewportSize({ width: 1280, height: 800 });
    await seedAndRestart(app, [['book-1', RECORD]]);
    await app.page.evaluate(() => switchMainView('editor'));
    const centre = (selector) => app.page.evaluate((s) => {
      const r = document.querySelector(s).getBoundingClientRect();
      return [Math.round(r.left + 12), Math.round(r.top + r.height / 2)];
    }, selector);
    const button = await centre('#compile-export-button');
    await app.page.click('#compile-export-button');
    await app.page.waitForSelector('dialog.export-dialog[open]');
    const accent = await app.page.evaluate(() => getComputedStyle(document.querySelector('.export-button-primary')).backgroundColor
      .match(/\d+/g).slice(0, 3).map(Number));
    return { button, accent };
  } finally {
    await app.stop();
    await closeBrowser();
  }
}

// The centre of the export dialog's "Export book" button: the block of the
// accent colour in the lower right of the window, or null while there is none.
function findExportBook(x, id, accent) {
  let capture;
  try {
    capture = captureWindow(x.display, id);
  } catch {
    return null;
  }
  const near = (p) => p.every((v, i) => Math.abs(v - accent[i]) <= 10);
  let [sx, sy, n] = [0, 0, 0];
  for (let y = Math.floor(capture.height / 2); y < capture.height; y += 2) {
    for (let x0 = Math.floor(capture.width / 2); x0 < capture.width; x0 += 2) {
      if (near(capture.pixel(x0, y))) [sx, sy, n] = [sx + x0, sy + y, n + 1];
    }
  }
  return n > 200 ? [Math.round(sx / n), Math.round(sy / n)] : null;
}

const xdo = (x, args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: x.display }, encoding: 'utf8' });
const windows = (x, name) => findWindow(x.display, name);

// In the page: the files the export's worker writes, and the RTF the
// writers give on the page itself, as base64; or the error text.
async function writeInTheWorker({ manuscript }) {
  const { compileManuscript } = await import('/export/compile-manuscript.mjs');
  const { readSections, exportContent } = await import('/export/export-run.mjs');
  const { plainText, richParagraphs } = await import('/export/semantic-content.mjs');
  const { toBase64 } = await import('/export/base64.mjs');
  const { createDocumentFile } = await import('/export/document-formats.bundle.mjs');
  const { stopExportWorker } = await import('/export/export-worker-client.mjs');
  try {
    const out = {};
    for (const format of ['pdf', 'docx', 'rtf']) {
      const compiled = compileManuscript(manuscript, {});
      out[format] = await exportContent(compiled, format, {}, await readSections(compiled, format));
    }
    out.rtfOnPage = toBase64(await createDocumentFile(compileManuscript(manuscript, {}), 'rtf', plainText, {}, richParagraphs));
    return out;
  } catch (error) {
    return { error: String(error.message) };
  } finally {
    stopExportWorker();
  }
}

test('in the real window the document writers run in their module worker and write what the page wrote', async () => {
  const program = await inspectProgram();
  const dir = mkdtempSync(join(tmpdir(), 'zp-export-worker-window-'));
  try {
    const files = await program.run(writeInTheWorker, { manuscript: BOOK.manuscript }, 120000);
    assert.equal(files.error, undefined);
    assert.equal(Buffer.from(files.rtf, 'base64').toString('utf8'), Buffer.from(files.rtfOnPage, 'base64').toString('utf8'));
    const pdf = join(dir, 'book.pdf');
    writeFileSync(pdf, Buffer.from(files.pdf, 'base64'));
    assert.match(execFileSync('qpdf', ['--check', pdf], { encoding: 'utf8' }), /No syntax or stream encoding errors/);
    assert.match(execFileSync('pdftotext', ['-enc', 'UTF-8', pdf, '-'], { encoding: 'utf8' }), /Part\nChapter\nPlain words only\./);
    assert.equal(Buffer.from(files.docx, 'base64').subarray(0, 2).toString(), 'PK');
  } finally {
    rmSync(dir, { recursive: true, force: true });
    await program.stop();
  }
});

test('an export through the system save dialog, with replace questions and a close while it is open', async () => {
  const { button: exportButton, accent } = await measureExportButton();
  const home = mkdtempSync(join(tmpdir(), 'zp-export-window-'));
  const documents = join(home, 'Documents');
  mkdirSync(documents);
  mkdirSync(join(home, 'config'));
  writeFileSync(join(home, 'config', 'user-dirs.dirs'), 'XDG_DOCUMENTS_DIR="$HOME/Documents"\n');
  await withTestHost(join(home, 'data', APP_ID), (invoke) => invoke('save_book', { bookId: 'book-1', book: RECORD, passphrase: null }));

  const x = await startDisplay();
  const bus = await startSessionBus(home);
  const app = startProgram({
    DISPLAY: x.display, NO_AT_BRIDGE: '1', HOME: home, DBUS_SESSION_BUS_ADDRESS: bus.address,
    XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache'), XDG_CONFIG_HOME: join(home, 'config'),
  });
  try {
    const [id] = await waitUntil(() => {
      const ids = windows(x, 'Zelto Pennet');
      return ids.length ? ids : null;
    });
    await waitUntil(async () => {
      await pointer(x.display, id, [{ move: CARD }, { down: true }, { up: true }]);
      return binderBorder(x.display, id);
    });
    // Export → the export dialog → Export book → the save dialog. A click
    // the page missed (still drawing) is made again.
    const saveDialogs = () => {
      const found = windows(x, 'Save export');
      return found.length ? found : null;
    };
    const soon = (check) => waitUntil(check, 10000).catch(() => null);
    const openSaveDialog = async () => {
      const [dialog] = await waitUntil(async () => {
        let exportBook = findExportBook(x, id, accent);
        if (!exportBook) {
          await pointer(x.display, id, [{ move: exportButton }, { down: true }, { up: true }]);
          exportBook = await soon(() => findExportBook(x, id, accent));
        }
        if (!exportBook) return null;
        await pointer(x.display, id, [{ move: exportBook }, { down: true }, { up: true }]);
        return soon(saveDialogs);
      });
      xdo(x, ['windowactivate', '--sync', dialog]);
      await waitUntil(() => xdo(x, ['getwindowfocus']).trim() === dialog);
      return dialog;
    };
    const target = join(documents, `${TITLE}.txt`);
    const expected = 'Part\n\nChapter\n\nPlain words only.\n';

    // The proposed name in the Documents folder, as it stands.
    let dialog = await openSaveDialog();
    xdo(x, ['key', 'Return']);
    await waitUntil(() => existsSync(target) && readFileSync(target, 'utf8') === expected);
    await waitUntil(() => windows(x, 'Save export').length === 0);

    // The same name again: the dialog asks before replacing; declining keeps the file.
    writeFileSync(target, 'older');
    dialog = await openSaveDialog();
    xdo(x, ['key', 'Return']);
    // The question takes the focus from the save dialog.
    const focused = () => xdo(x, ['getwindowfocus']).trim();
    await waitUntil(() => focused() !== dialog);
    assert.equal(readFileSync(target, 'utf8'), 'older');
    assert.equal(windows(x, 'Save export').length, 1, 'the save dialog waits for the answer');
    xdo(x, ['key', 'Escape']);
    await waitUntil(() => focused() === dialog);
    xdo(x, ['windowactivate', '--sync', dialog]);
    xdo(x, ['key', 'Escape']);
    await waitUntil(() => windows(x, 'Save export').length === 0);
    assert.equal(readFileSync(target, 'utf8'), 'older');

    // A name typed without its extension that then names an existing file: asked as well.
    dialog = await openSaveDialog();
    xdo(x, ['key', 'ctrl+a']);
    xdo(x, ['type', '--delay', '20', TITLE]);
    xdo(x, ['key', 'Return']);
    const [question] = await waitUntil(() => {
      const found = windows(x, 'Replace file\\?');
      return found.length ? found : null;
    });
    xdo(x, ['windowactivate', '--sync', question]);
    await waitUntil(() => focused() === question);
    xdo(x, ['key', 'alt+r']);
    await waitUntil(() => readFileSync(target, 'utf8') === expected);
    assert.deepEqual(readdirSync(documents), [`${TITLE}.txt`]);

    // Without the Documents folder the dialog starts at home, not in the program's working folder.
    rmSync(documents, { recursive: true });
    await openSaveDialog();
    xdo(x, ['key', 'Return']);
    await waitUntil(() => existsSync(join(home, `${TITLE}.txt`)) && readFileSync(join(home, `${TITLE}.txt`), 'utf8') === expected);
    await waitUntil(() => windows(x, 'Save export').length === 0);

    // Closing the window while the save dialog is open ends the program cleanly.
    await openSaveDialog();
    requestClose(x.display, 'Zelto Pennet');
    const end = await app.ended;
    assert.equal(end.code, 0, end.stderr);
    assert.deepEqual(readdirSync(home).filter((name) => name.endsWith('.txt')), [`${TITLE}.txt`]);
  } finally {
    app.cleanup();
    bus.stop();
    x.stop();
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
});
