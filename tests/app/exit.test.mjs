// How the shipping program starts and ends when things are not as they should
// be: a data folder that cannot be made.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDisplay, startProgram, findWindow, requestClose, waitUntil, captureWindow } from './display.mjs';

const NEW_BOOK_BUTTON = [178, 178]; // the library's "New book" button (after the settings and Drive sync buttons), in the theme's accent once drawn

// The accent is a strong colour; the page behind it, blank or drawn, is near white.
const isAccent = (rgb) => Math.max(...rgb) - Math.min(...rgb) > 60;

// Whether the button is drawn; a window not yet shown cannot be captured.
function buttonDrawn(display, id) {
  try {
    return isAccent(captureWindow(display, id).pixel(...NEW_BOOK_BUTTON));
  } catch {
    return false;
  }
}

test('a data folder that cannot be made: the window opens, the page is drawn and the close ends with 0', async () => {
  const home = mkdtempSync(join(tmpdir(), 'zp-broken-home-'));
  // The data home lies under a file, so the application data folder cannot be made.
  writeFileSync(join(home, 'file'), 'not a folder');
  const x = await startDisplay();
  const app = startProgram({
    DISPLAY: x.display, HOME: home, XDG_DATA_HOME: join(home, 'file', 'data'), XDG_CACHE_HOME: join(home, 'cache'),
  });
  try {
    const [id] = await waitUntil(() => {
      const ids = findWindow(x.display, 'Zelto Pennet');
      return ids.length ? ids : null;
    });
    await waitUntil(() => buttonDrawn(x.display, id), 60000);
    requestClose(x.display, 'Zelto Pennet');
    const end = await app.ended;
    assert.equal(end.code, 0, end.stderr);
    assert.equal(end.stdout + end.stderr, '');
  } finally {
    app.cleanup();
    x.stop();
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
});
