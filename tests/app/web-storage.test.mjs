// The page's web storage outlives the program: the binder width the author
// drags is there again after a restart.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDisplay, requestClose, waitUntil, withTestHost, pointer, openBookInWindow, binderBorder, ROW } from './display.mjs';

test('the dragged binder width is restored after a restart', async () => {
  const home = mkdtempSync(join(tmpdir(), 'zp-web-storage-'));
  const book = { id: 'book-1', title: 'Seeded', manuscript: { title: 'Seeded', items: [] }, modifiedAt: 1 };
  await withTestHost(join(home, 'data', 'dad.azudoviveru.zevudod'), (invoke) =>
    invoke('save_book', { bookId: 'book-1', book: JSON.stringify({ book }), passphrase: null }));
  const x = await startDisplay();
  let first;
  let second;
  try {
    first = await openBookInWindow(x, home);
    // Drag the binder's edge to the right (again while the page is still
    // settling after opening the book).
    const target = first.border + 140;
    const dragged = await waitUntil(async () => {
      const from = binderBorder(x.display, first.id) ?? first.border;
      await pointer(x.display, first.id, [
        { move: [from + 3, ROW] },
        { down: true },
        { move: [from + 60, ROW] },
        { move: [target, ROW] },
        { up: true },
        { move: [target + 200, ROW + 100] },
      ]);
      const border = binderBorder(x.display, first.id);
      return border !== null && border > first.border + 100 ? border : null;
    });
    requestClose(x.display, 'Zelto Pennet');
    assert.equal((await first.app.ended).code, 0);

    second = await openBookInWindow(x, home);
    requestClose(x.display, 'Zelto Pennet');
    assert.equal((await second.app.ended).code, 0);
    assert.equal(second.border, dragged);
  } finally {
    x.stop();
    first?.app.cleanup();
    second?.app.cleanup();
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
});
