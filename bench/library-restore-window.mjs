// Start-up of the shipping program under Xvfb with a library of 50 books of
// about 100 KiB: the time from process start to the restored library being on
// screen. The window is captured over and over; the library counts as shown at
// the first capture whose library area already looks as it does once the
// program has settled. Prints the runs and the median.
//
// Usage: node bench/library-restore-window.mjs [runs]   (build the project first)
import { createHash } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDisplay, startProgram, findWindow, requestClose, waitUntil, sleep, withTestHost, captureWindow } from '../tests/app/display.mjs';
import { BOOKS, BOOK_BYTES, bookRecord } from './library-fixture.mjs';

const runs = Number(process.argv[2] || 5);
const SETTLE_MS = 8000;

// A digest of the library's header and first row of cards.
function libraryDigest(display, id) {
  const capture = captureWindow(display, id);
  const hash = createHash('sha1');
  for (let y = 200; y < 340; y += 2) {
    for (let x = 80; x < 1200; x += 2) hash.update(Buffer.from(capture.pixel(x, y)));
  }
  return hash.digest('hex');
}

const home = mkdtempSync(join(tmpdir(), 'zp-bench-window-'));
const x = await startDisplay();
const times = [];
try {
  await withTestHost(join(home, 'data', 'dad.azudoviveru.zevudod'), async (invoke) => {
    for (let n = 0; n < BOOKS; n += 1) {
      const [bookId, book] = bookRecord(n);
      await invoke('save_book', { bookId, book, passphrase: null });
    }
  });
  for (let run = 0; run < runs; run += 1) {
    const started = Date.now();
    const app = startProgram({ DISPLAY: x.display, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache') });
    const [id] = await waitUntil(() => {
      const ids = findWindow(x.display, 'Zelto Pennet');
      return ids.length ? ids : null;
    }, 60000);
    const seen = [];
    while (Date.now() - started < SETTLE_MS) {
      const at = Date.now() - started;
      try {
        seen.push([at, libraryDigest(x.display, id)]);
      } catch {
        // the window is not mapped yet
      }
      await sleep(10);
    }
    const settled = seen[seen.length - 1][1];
    let first = seen.length - 1;
    while (first > 0 && seen[first - 1][1] === settled) first -= 1;
    times.push(seen[first][0]);
    requestClose(x.display, 'Zelto Pennet');
    await app.ended;
    app.cleanup();
  }
} finally {
  x.stop();
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}
times.sort((a, b) => a - b);
console.log(`${BOOKS} books of ${BOOK_BYTES / 1024} KiB, real window: process start to library shown: runs ${times.join(', ')} ms; median ${times[Math.floor(times.length / 2)]} ms`);
