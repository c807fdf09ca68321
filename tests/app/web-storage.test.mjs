// The page's web storage outlives the program: the binder width the author
// drags is there again after a restart.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  startDisplay, startProgram, findWindow, requestClose, waitUntil, withTestHost, captureWindow, pointer,
} from './display.mjs';

const BORDER = [229, 231, 235]; // the binder's right border
const CARD = [266, 289]; // the first book card of the library
const ROW = 400;

// The x of the binder's border (a vertical line of its colour), or null
// while the binder is hidden or the page is still drawing.
function findBorder(capture) {
  const isBorder = (x, y) => capture.pixel(x, y).every((v, i) => Math.abs(v - BORDER[i]) <= 2);
  for (let x = 150; x < 700; x += 1) {
    if (isBorder(x, ROW) && isBorder(x, ROW + 150) && isBorder(x, ROW - 150)) return x;
  }
  return null;
}

// The border once two captures agree on it.
function binderBorder(display, id) {
  const first = findBorder(captureWindow(display, id));
  return first !== null && findBorder(captureWindow(display, id)) === first ? first : null;
}

async function openBook(x, home) {
  const app = startProgram({ DISPLAY: x.display, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache') });
  const [id] = await waitUntil(() => {
    const ids = findWindow(x.display, 'Zelto Pennet');
    return ids.length ? ids : null;
  });
  // Click the book's card until its workspace, with the binder, is shown.
  const border = await waitUntil(async () => {
    await pointer(x.display, id, [{ move: CARD }, { down: true }, { up: true }]);
    return binderBorder(x.display, id);
  });
  return { app, id, border };
}

test('the dragged binder width is restored after a restart', async () => {
  const home = mkdtempSync(join(tmpdir(), 'zp-web-storage-'));
  const book = { id: 'book-1', title: 'Seeded', manuscript: { title: 'Seeded', items: [] }, modifiedAt: 1 };
  await withTestHost(join(home, 'data', 'dad.azudoviveru.zevudod'), (invoke) =>
    invoke('save_book', { bookId: 'book-1', book: JSON.stringify({ book }), passphrase: null }));
  const x = await startDisplay();
  let first;
  let second;
  try {
    first = await openBook(x, home);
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

    second = await openBook(x, home);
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
