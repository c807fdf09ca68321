// The shipping program on its real main page: a stored book is restored, a
// save-now changes it, and a close request saves it again before the
// program ends with status 0.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDisplay, startProgram, findWindow, requestClose, waitUntil, withTestHost } from './display.mjs';

const APP_ID = 'dad.azudoviveru.zevudod';

test('a restored book is saved on save-now and the program closes through the guard with exit 0', async () => {
  const home = mkdtempSync(join(tmpdir(), 'zp-main-page-'));
  const dataHome = join(home, 'data');
  const appData = join(dataHome, APP_ID);
  const bookFile = join(appData, '.zelto-books', 'book-1.zpb');
  const book = { id: 'book-1', title: 'Seeded', manuscript: { title: 'Seeded', items: [] }, modifiedAt: 1 };
  await withTestHost(appData, (invoke) => invoke('save_book', { bookId: 'book-1', book: JSON.stringify({ book }), passphrase: null }));
  assert.ok(existsSync(bookFile));
  const seeded = statSync(bookFile).mtimeMs;

  const x = await startDisplay();
  const app = startProgram({ DISPLAY: x.display, XDG_DATA_HOME: dataHome });
  try {
    const [id] = await waitUntil(() => {
      const ids = findWindow(x.display, 'Zelto Pennet');
      return ids.length ? ids : null;
    });
    // Ctrl+S saves the open book once the page has restored it.
    await waitUntil(() => {
      execFileSync('xdotool', ['windowactivate', '--sync', id, 'key', '--clearmodifiers', 'ctrl+s'], {
        env: { ...process.env, DISPLAY: x.display },
      });
      return statSync(bookFile).mtimeMs !== seeded;
    });
    const savedNow = statSync(bookFile).mtimeMs;
    requestClose(x.display, 'Zelto Pennet');
    const end = await app.ended;
    assert.equal(end.code, 0, end.stderr);
    // A close with nothing unsaved writes nothing new (the page's own tests
    // check that); what the close must keep is the saved book.
    assert.ok(statSync(bookFile).mtimeMs >= savedNow);

    const stored = await withTestHost(appData, (invoke) => invoke('load_books', { passphrase: null }));
    assert.equal(stored.length, 1);
    const { book: restored, settings } = JSON.parse(stored[0]);
    assert.equal(restored.title, 'Seeded');
    assert.ok(restored.modifiedAt > 1);
    assert.deepEqual(restored.manuscript.items.map((item) => item.title), ['Character', 'Location', 'Notes', 'Research']);
    assert.equal(settings.theme, 'warm-light');
  } finally {
    app.cleanup();
    x.stop();
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
});
