// A dark theme starts dark: once the author's library has been shown in a
// dark theme, the next start shows no light frame, from the window's first
// appearance until the library is on screen.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDisplay, startProgram, findWindow, requestClose, waitUntil, withTestHost, captureWindow, sleep } from './display.mjs';

// Points spread over the window: the top bar's area, the library, the corners.
const POINTS = [[20, 20], [640, 30], [200, 300], [640, 400], [1000, 600], [1260, 780]];
const brightness = ([r, g, b]) => 0.2126 * r + 0.7152 * g + 0.0722 * b;

test('a dark theme is dark from the first frame of the next start', async () => {
  const home = mkdtempSync(join(tmpdir(), 'zp-first-paint-'));
  const env = (display) => ({ DISPLAY: display, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache') });
  const book = { id: 'book-1', title: 'Night Book', manuscript: { title: 'Night Book', items: [] }, modifiedAt: 1 };
  await withTestHost(join(home, 'data', 'dad.azudoviveru.zevudod'), (invoke) =>
    invoke('save_book', { bookId: 'book-1', book: JSON.stringify({ book, settings: { theme: 'midnight-dark' } }), passphrase: null }));
  const remembered = join(home, 'cache', 'dad.azudoviveru.zevudod', 'window-background');
  const x = await startDisplay();
  let first;
  let second;
  try {
    // First start: the library's theme is applied, and its colour remembered.
    first = startProgram(env(x.display));
    await waitUntil(() => existsSync(remembered) && brightness(hexColour(readFileSync(remembered, 'utf8'))) < 60, 60000);
    await waitUntil(() => findWindow(x.display, 'Zelto Pennet').length > 0);
    requestClose(x.display, 'Zelto Pennet');
    assert.equal((await first.ended).code, 0);

    // Second start: every capture, from the window's first one on, is dark.
    second = startProgram(env(x.display));
    const [id] = await waitUntil(() => {
      const ids = findWindow(x.display, 'Zelto Pennet');
      return ids.length ? ids : null;
    }, 60000);
    const started = Date.now();
    let captures = 0;
    const light = [];
    while (Date.now() - started < 5000) {
      let capture;
      try {
        capture = captureWindow(x.display, id);
      } catch {
        await sleep(5);
        continue; // not mapped yet
      }
      captures += 1;
      for (const [px, py] of POINTS) {
        if (px >= capture.width || py >= capture.height) continue;
        const pixel = capture.pixel(px, py);
        if (brightness(pixel) > 90) light.push({ at: Date.now() - started, point: [px, py], pixel });
      }
    }
    assert.ok(captures >= 3, `only ${captures} captures`);
    assert.deepEqual(light.slice(0, 5), []);
    requestClose(x.display, 'Zelto Pennet');
    assert.equal((await second.ended).code, 0);
  } finally {
    x.stop();
    first?.cleanup();
    second?.cleanup();
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
});

function hexColour(text) {
  const m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})\s*$/i.exec(text);
  return m ? [1, 2, 3].map((i) => parseInt(m[i], 16)) : [255, 255, 255];
}
