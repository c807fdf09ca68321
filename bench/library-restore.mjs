// Start-up figures of the main page with a large library: 50 stored books of
// about 100 KiB each. Each run starts a fresh test host over the same data
// folder and opens the page in headless Chromium; it reports the time from
// starting the host process to the restored library being shown (the loading
// overlay gone and all 50 cards in the grid), and the part of it from the
// page's navigation start. Then, in the last page, the cards' previews: the
// 50 previews as the library works them out (from bounded tails of the last
// documents, books copied so no remembered preview is used) beside the same
// previews worked out from the whole texts, alternately. Prints the runs and
// the medians.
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
// A function, not a string: the page's content policy allows no eval.
const shown = (count) => document.getElementById('app-loading').style.display === 'none'
  && document.getElementById('book-library-count').textContent === `${count} books`;

const dataDir = mkdtempSync(join(tmpdir(), 'zp-bench-'));
const total = [];
const inPage = [];
let previews = null;
try {
  const seed = await startApp({ dataDir, stubs: DRIVE_OFF });
  for (const [id, text] of Array.from({ length: BOOKS }, (_, n) => bookRecord(n))) {
    await seed.page.evaluate(([bookId, book]) => zeltoBridge.invoke('save_book', { bookId, book, passphrase: null }), [id, text]);
  }
  await seed.stop();

  for (let run = 0; run <= runs; run += 1) {
    const started = performance.now();
    const app = await startApp({ dataDir, stubs: DRIVE_OFF });
    await app.page.waitForFunction(shown, BOOKS, { polling: 'raf', timeout: 120000 });
    const pageTime = await app.page.evaluate(() => performance.now());
    const elapsed = performance.now() - started;
    if (run === runs) previews = await app.page.evaluate(() => {
      const lastOf = (book) => getSceneItems(book.manuscript.items).at(-1);
      const tails = [];
      const wholes = [];
      for (let round = 0; round < 9; round += 1) {
        const copies = structuredClone(books);
        let start = performance.now();
        for (const book of copies) getLibraryLastPagePreview(book.manuscript);
        tails.push(performance.now() - start);
        start = performance.now();
        for (const book of copies) getDocumentPreview(lastOf(book).content);
        wholes.push(performance.now() - start);
      }
      return { tails, wholes };
    });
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
console.log(`the ${BOOKS} cards' previews: from tails median ${median(previews.tails).toFixed(1)} ms; from whole texts median ${median(previews.wholes).toFixed(1)} ms`);
