// Start-up of the shipping program in its real window under Xvfb, with a
// library of 50 books of about 100 KiB, for one or more builds of the program
// run alternately in the same session (so that their figures share the
// machine's conditions). Per run:
//   first command  process start to the page's first command call (the
//                  storage check rewrites storage.json; its time is read);
//   first frame    process start to the first capture showing the page drawn
//                  (the window is no longer one flat colour);
//   library        process start to the first capture that already looks as
//                  the window does once it has stopped changing for 3 s.
// Prints each build's runs and medians, and the machine's load averages.
//
// Usage: node bench/startup-window.mjs [runs] [label=program ...]
//   (default: the current build, build/host/zelto-pennet)
import { createHash } from 'node:crypto';
import { mkdtempSync, rmSync, statSync, cpSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { Worker } from 'node:worker_threads';
import { startDisplay, startProgram, findWindow, requestClose, waitUntil, sleep, withTestHost, captureWindow, PROGRAM } from '../tests/app/display.mjs';
import { BOOKS, BOOK_BYTES, bookRecord } from './library-fixture.mjs';

const runs = Number(process.argv[2] || 7);
const programs = process.argv.slice(3).map((arg) => arg.split('='));
if (programs.length === 0) programs.push(['current', PROGRAM]);
// The library counts as settled once the window has looked the same for this
// long; a start that takes longer than the limit fails the benchmark.
const STILL_MS = 3000;
const LIMIT_MS = 120000;

// A digest of the library's header and first row of cards, and whether the
// window shows anything but one flat colour.
function look(display, id) {
  const capture = captureWindow(display, id);
  const hash = createHash('sha1');
  const first = capture.pixel(80, 200).join();
  let flat = true;
  for (let y = 200; y < 340; y += 2) {
    for (let x = 80; x < 1200; x += 2) {
      const pixel = capture.pixel(x, y);
      hash.update(Buffer.from(pixel));
      if (flat && pixel.join() !== first) flat = false;
    }
  }
  // The loading overlay's text and spinner sit in the window's middle.
  for (let y = 360; flat && y < 440; y += 1) {
    for (let x = 560; x < 720; x += 1) if (capture.pixel(x, y).join() !== first) flat = false;
  }
  return { digest: hash.digest('hex'), flat };
}

// The time of the first rewrite of a file after a moment: a thread of its
// own watches it, since the captures block this one.
function firstRewrite(file, after) {
  const worker = new Worker(`
    const { statSync } = require('node:fs');
    const { workerData, parentPort } = require('node:worker_threads');
    const end = Date.now() + 60000;
    for (;;) {
      let m = 0;
      try { m = statSync(workerData.file).mtimeMs; } catch {}
      if (m > workerData.after || Date.now() > end) { parentPort.postMessage(m); break; }
    }`, { eval: true, workerData: { file, after } });
  return new Promise((resolve) => worker.once('message', (m) => { worker.terminate(); resolve(m); }));
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const load = () => loadavg().map((v) => v.toFixed(1)).join(' ');

const seed = mkdtempSync(join(tmpdir(), 'zp-bench-seed-'));
await withTestHost(join(seed, 'data', 'dad.azudoviveru.zevudod'), async (invoke) => {
  for (let n = 0; n < BOOKS; n += 1) {
    const [bookId, book] = bookRecord(n);
    await invoke('save_book', { bookId, book, passphrase: null });
  }
});

const x = await startDisplay();
const results = new Map(programs.map(([label]) => [label, { command: [], frame: [], library: [], loads: [] }]));
try {
  for (let run = 0; run < runs; run += 1) {
    for (const [label, program] of programs) {
      // Each run starts from the same stored library, with the web engine's
      // caches of the previous run of the same build kept, as at a restart.
      const home = join(seed, `home-${label}`);
      if (run === 0) cpSync(join(seed, 'data'), join(home, 'data'), { recursive: true });
      const storage = join(home, 'data', 'dad.azudoviveru.zevudod', 'storage.json');
      const loadAtStart = load();
      const started = Date.now();
      const firstCommand = firstRewrite(storage, statSync(storage).mtimeMs);
      const app = startProgram({ DISPLAY: x.display, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache') }, program);
      const [id] = await waitUntil(() => {
        const ids = findWindow(x.display, 'Zelto Pennet');
        return ids.length ? ids : null;
      }, 60000);
      // Captures until the window shows the page and has not changed for a
      // while: the library is shown at the first capture of that final look.
      let drawnAt = null;
      let firstLook = null;
      let look_ = null;
      let since = null;
      for (;;) {
        const at = Date.now() - started;
        if (at > LIMIT_MS) throw new Error(`${label}: the library was not shown within ${LIMIT_MS} ms`);
        let now;
        try {
          now = look(x.display, id);
        } catch {
          await sleep(5); // the window is not mapped yet
          continue;
        }
        if (!now.flat) {
          drawnAt ??= at;
          firstLook ??= now.digest;
          if (now.digest !== look_) {
            look_ = now.digest;
            since = at;
          } else if (at - since >= STILL_MS && (now.digest !== firstLook || at - drawnAt > 15000)) {
            // (the first drawn look is the loading overlay)
            break;
          }
        }
        await sleep(5);
      }
      const changed = await firstCommand;
      const result = results.get(label);
      result.library.push(since);
      result.frame.push(drawnAt);
      result.command.push(changed > started ? Math.round(changed - started) : NaN);
      result.loads.push(loadAtStart);
      requestClose(x.display, 'Zelto Pennet');
      await app.ended;
      app.cleanup();
    }
  }
} finally {
  x.stop();
  rmSync(seed, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}

console.log(`${BOOKS} books of ${BOOK_BYTES / 1024} KiB, real window under Xvfb, ${runs} alternating runs; load averages (1, 5, 15 min) now: ${load()}`);
for (const [label, r] of results) {
  console.log(`${label}:`);
  console.log(`  start -> first command: ${r.command.join(', ')} ms; median ${median(r.command)} ms`);
  console.log(`  start -> first page frame: ${r.frame.join(', ')} ms; median ${median(r.frame)} ms`);
  console.log(`  start -> library shown: ${r.library.join(', ')} ms; median ${median(r.library)} ms`);
  console.log(`  load averages at each start: ${r.loads.join(' | ')}`);
}
