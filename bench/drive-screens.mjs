// Figures of the Drive screens against the loopback fake Google server, in
// headless Chromium through the test host:
//  1. A library sync that downloads 200 books of about 10 KiB onto a device
//     with an empty library: the time from the host's answer reaching the
//     page to the library grid redrawn with every card (and the host's own
//     time, from the call to its answer, for scale).
//  2. An automatic sync of one book in that 200-book library, the author in
//     the editor: the page's long tasks (over 50 ms) from the save that
//     queues it to the end of the sync.
// Prints the runs and the medians.
//
// Usage: node bench/drive-screens.mjs [runs]   (build the project first)
import { closeBrowser } from '../tests/page/harness.mjs';
import { forwardToHost, book } from '../tests/page/page-helpers.mjs';
import { startFakeGoogle } from '../tests/page/fake-google.mjs';
import { startDevice } from '../tests/page/drive-helpers.mjs';
import { loadavg } from 'node:os';

const runs = Number(process.argv[2] || 3);
const BOOKS = 200;
const BOOK_BYTES = 10 * 1024;
const ACCOUNT = 'bench@example.com';

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const list = (values) => values.map((t) => t.toFixed(0)).join(', ');

function benchBook(n) {
  const paragraph = `<p>${'Words of a chapter that keeps going. '.repeat(20)}</p>`;
  const content = paragraph.repeat(Math.ceil(BOOK_BYTES / paragraph.length));
  return book(`book-${1700000000000 + n}`, {
    title: `Book ${n}`,
    modifiedAt: 1700000000000 + n,
    items: [{ id: 'f-1', type: 'folder', title: 'Part', children: [{ id: 's-1', type: 'scene', title: 'Chapter', status: 'To Do', synopsis: '', notes: '', content }] }],
  });
}

// The library sync's answer, timed where it reaches the page.
const TIMED_LIBRARY_SYNC = `(args) => {
  window.__syncCalledAt = performance.now();
  return (${forwardToHost('sync_google_drive')})(args).then((answer) => { window.__syncAnsweredAt = performance.now(); return answer; });
}`;

const google = await startFakeGoogle();
const load = [loadavg()[0]];
const toRedrawn = [];
const hostTimes = [];
const longTasks = [];
let source;
try {
  source = await startDevice(google, { books: Array.from({ length: BOOKS }, (_, n) => benchBook(n)), account: ACCOUNT });
  await source.page.evaluate(() => syncGoogleDrive());
  const uploaded = (await google.driveFiles(ACCOUNT)).length;
  if (uploaded !== BOOKS) throw new Error(`only ${uploaded} books reached the fake Drive`);

  for (let run = 0; run < runs; run += 1) {
    const device = await startDevice(google, { account: ACCOUNT, stubs: { sync_google_drive: TIMED_LIBRARY_SYNC } });
    try {
      const figures = await device.page.evaluate(async () => {
        goHome();
        await syncGoogleDrive();
        await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
        return {
          drawn: performance.now(),
          answered: window.__syncAnsweredAt,
          called: window.__syncCalledAt,
          cards: document.querySelectorAll('#book-library-grid .book-card').length,
          message: document.getElementById('google-drive-message').textContent,
        };
      });
      if (figures.cards !== BOOKS) throw new Error(`run ${run}: ${figures.cards} cards after the sync (${figures.message})`);
      toRedrawn.push(figures.drawn - figures.answered);
      hostTimes.push(figures.answered - figures.called);
    } finally {
      await device.stop();
    }
    load.push(loadavg()[0]);
  }

  // Automatic sync of the open book in the 200-book library, while the
  // author is in the editor (where saves happen).
  const page = source.page;
  await page.evaluate(() => setGoogleDriveAutoSync(true));
  await page.evaluate(() => openBook(activeBookId));
  // The editor has drawn the book before the first run starts.
  await page.waitForTimeout(500);
  for (let run = 0; run < runs; run += 1) {
    const tasks = await page.evaluate(async () => {
      const seen = [];
      const observer = new PerformanceObserver((entries) => entries.getEntries().forEach((entry) => seen.push(entry.duration)));
      observer.observe({ type: 'longtask' });
      await saveStateToStorage();
      cancelAutomaticGoogleDriveBookSync();
      await runAutomaticGoogleDriveBookSync(activeBookId);
      await new Promise((resolve) => setTimeout(resolve, 100));
      observer.disconnect();
      return { seen, status: document.getElementById('google-drive-auto-sync-status').textContent };
    });
    if (!tasks.status.endsWith('is synced to Google Drive.')) throw new Error(`automatic sync: ${tasks.status}`);
    longTasks.push(tasks.seen);
    load.push(loadavg()[0]);
  }
} finally {
  await source?.stop();
  await closeBrowser();
  await google.stop();
}

console.log(`library sync downloading ${BOOKS} books of ${BOOK_BYTES / 1024} KiB: host answer to library redrawn: runs ${list(toRedrawn)} ms; median ${median(toRedrawn).toFixed(0)} ms`);
console.log(`  (the host's sync itself, call to answer: runs ${list(hostTimes)} ms; median ${median(hostTimes).toFixed(0)} ms)`);
const counts = longTasks.map((tasks) => tasks.length);
const longest = longTasks.map((tasks) => (tasks.length ? Math.max(...tasks) : 0));
console.log(`automatic sync of one book in a ${BOOKS}-book library: page tasks over 50 ms per run: ${counts.join(', ')}; longest ${list(longest)} ms`);
console.log(`machine load (1-minute average) during the runs: ${load.map((l) => l.toFixed(1)).join(', ')}`);
