// A theme chosen in the real window is stored with the book and applied
// again when the program starts the next time.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDisplay, startProgram, requestClose, withTestHost, findWindow, captureWindow, waitUntil, sleep } from './display.mjs';

const WARM_LIGHT = [253, 251, 247]; // the default theme's page background
const OBSIDIAN = [15, 23, 42]; // "Obsidian & Neon Slate — Dark", the last of the eight
const CORNER = [1240, 770]; // a point of the page's background in the library and settings views

const near = (pixel, color) => Boolean(pixel) && pixel.every((value, i) => Math.abs(value - color[i]) <= 2);

async function startWindow(x, home) {
  const app = startProgram({ DISPLAY: x.display, NO_AT_BRIDGE: '1', HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache') });
  const [id] = await waitUntil(() => {
    const ids = findWindow(x.display, 'Zelto Pennet');
    return ids.length ? ids : null;
  });
  return { app, id };
}

// The page's background, or null while the window is not yet drawable.
function background(x, id) {
  try {
    return captureWindow(x.display, id).pixel(...CORNER);
  } catch {
    return null;
  }
}

test('a chosen theme is applied again after a restart', async () => {
  const home = mkdtempSync(join(tmpdir(), 'zp-theme-'));
  const book = { id: 'book-1', title: 'Themed', manuscript: { title: 'Themed', items: [] }, modifiedAt: 1 };
  await withTestHost(join(home, 'data', 'dad.azudoviveru.zevudod'), (invoke) =>
    invoke('save_book', { bookId: 'book-1', book: JSON.stringify({ book }), passphrase: null }));
  const x = await startDisplay();
  const env = { ...process.env, DISPLAY: x.display };
  const keys = (...list) => execFileSync('xdotool', ['key', '--clearmodifiers', '--delay', '120', ...list], { env });
  let first;
  let second;
  try {
    first = await startWindow(x, home);
    await waitUntil(() => near(background(x, first.id), WARM_LIGHT));
    // From the library's search field: back to the settings button, open the
    // settings, forward to the theme list (past the close button and the
    // three tabs), open it and choose its last (eighth) entry.
    await sleep(500);
    keys('shift+Tab', 'shift+Tab', 'Return');
    await sleep(300);
    keys('Tab', 'Tab', 'Tab', 'Tab', 'Tab', 'Return');
    await sleep(300);
    keys('End', 'Return');
    await waitUntil(() => near(background(x, first.id), OBSIDIAN));
    requestClose(x.display, 'Zelto Pennet');
    assert.equal((await first.app.ended).code, 0);

    second = await startWindow(x, home);
    await waitUntil(() => near(background(x, second.id), OBSIDIAN));
    requestClose(x.display, 'Zelto Pennet');
    assert.equal((await second.app.ended).code, 0);
  } finally {
    x.stop();
    first?.app.cleanup();
    second?.app.cleanup();
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
});
