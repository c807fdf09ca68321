// Start-up figures of the main page with a large library: 50 stored books of
// about 100 KiB each. Each run starts a fresh test host over the same data
// folder and opens the page in headless Chromium; it reports the time from
// starting the host process to the restored library being shown (the loading
// overlay gone and all 50 cards in the grid), and the part of it from the
// page's navigation start. Prints the runs and the medians.
//
// Usage: node bench/library-restore.mjs [runs]   (build the project first)
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, closeBrowser } from '../tests/page/harness.mjs';
import { DRIVE_OFF } from '../tests/page/page-helpers.mjs';
import { BOOKS, BOOK_BYTES, bookRecord } from './library-fixture.mjs';

const runs = Number(process.argv[2] || 7);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const shown = `document.getElementById('app-loading').style.display === 'none'
  && document.getElementById('book-library-count').textContent === '${BOOKS} books'`;

const dataDir = mkdtempSync(join(tmpdir(), 'zp-bench-'));
const total = [];
const inPage = [];
try {
  const seed = await startApp({ dataDir, stubs: DRIVE_OFF });
  for (const [id, text] of Array.from({ length: BOOKS }, (_, n) => bookRecord(n))) {
    await seed.page.evaluate(([bookId, book]) => zeltoBridge.invoke('save_book', { bookId, book, passphrase: null }), [id, text]);
  }
  await seed.stop();

  for (let run = 0; run <= runs; run += 1) {
    const started = performance.now();
    const app = await startApp({ dataDir, stubs: DRIVE_OFF });
    await app.page.waitForFunction(shown, null, { polling: 'raf', timeout: 120000 });
    const pageTime = await app.page.evaluate(() => performance.now());
    const elapsed = performance.now() - started;
    await app.stop();
    if (run === 0) continue; // the first run also launches the browser
    total.push(elapsed);
    inPage.push(pageTime);
  }
} finally {
  await closeBrowser();
  rmSync(dataDir, { recursive: true, force: true });
}
const list = (values) => values.map((t) => t.toFixed(0)).join(', ');
console.log(`${BOOKS} books of ${BOOK_BYTES / 1024} KiB: host start to library shown: runs ${list(total)} ms; median ${median(total).toFixed(0)} ms`);
console.log(`navigation start to library shown: runs ${list(inPage)} ms; median ${median(inPage).toFixed(0)} ms`);
