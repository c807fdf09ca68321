// Start-up of the shipping program in its real window under Xvfb, with a
// library of 50 books of about 100 KiB, for one or more builds of the program
// run alternately in the same session (so that their figures share the
// machine's conditions), beside the floor: the program's own shell showing an
// almost empty page (build/bench/empty_page_shell), run in the same
// alternation. Per run:
//   first command  process start to the page's first command call (each run
//                  starts without storage.json, which that call writes);
//   first frame    process start to the first capture showing the page drawn
//                  (the window is no longer one flat colour);
//   library        process start to the first capture showing the library.
// What the library looks like is learnt once per build before the timed runs:
// the build is started with the web engine's inspector, asked when the page
// has hidden its loading overlay and drawn every card, and the window is
// captured a while after that. A timed run that never shows that look fails
// the benchmark; a frame under the loading overlay never passes for it.
// Prints each build's runs and medians, the ratio to the floor, the
// machine's load averages, and where the time goes: the page's timeline
// from three more runs with the inspector.
//
// With --mb=N the library's 50 books hold N MB of text between them instead
// (the restore's cost grows with it), and with --chapters=N each book's text
// is cut into N chapters; the figures then end with the time the
// host's load_books takes to answer that library (in the test host, without
// a page) beside the page's restore of it. With 0 runs only the timelines
// are taken.
//
// Usage: node bench/startup-window.mjs [runs] [--mb=N] [--chapters=N] [label=program ...]
//   (default: the current build, build/host/zelto-pennet)
import { mkdtempSync, rmSync, cpSync, existsSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { Worker } from 'node:worker_threads';
import { startDisplay, startProgram, findWindow, requestClose, waitUntil, sleep, withTestHost, captureWindow, PROGRAM } from '../tests/app/display.mjs';
import { inspectProgram } from '../tests/app/webview-remote.mjs';
import { BOOKS, BOOK_BYTES, bookRecord } from './library-fixture.mjs';

const runs = Number(process.argv[2] ?? 7);
const options = process.argv.slice(3).filter((arg) => arg.startsWith('--'));
const sizeOption = options.find((arg) => arg.startsWith('--mb='));
const BOOK_TEXT_BYTES = sizeOption ? Math.round(Number(sizeOption.slice(5)) * 1024 * 1024 / BOOKS) : BOOK_BYTES;
if (!(BOOK_TEXT_BYTES > 0)) throw new Error(`${sizeOption}: the size is a number of MB`);
const chaptersOption = options.find((arg) => arg.startsWith('--chapters='));
const CHAPTERS = chaptersOption ? Number(chaptersOption.slice(11)) : 1;
if (!(Number.isInteger(CHAPTERS) && CHAPTERS > 0)) throw new Error(`${chaptersOption}: the chapters are a whole number`);
const programs = process.argv.slice(3).filter((arg) => !arg.startsWith('--')).map((arg) => arg.split('='));
if (programs.length === 0) programs.push(['current', PROGRAM]);
const FLOOR = ['floor', join(dirname(dirname(PROGRAM)), 'bench', 'empty_page_shell')];
if (!existsSync(FLOOR[1])) throw new Error(`${FLOOR[1]} is missing: build the project first`);
const LIMIT_MS = 120000;

// The pixels of the library's header and first row of cards and of the
// window's middle (where the loading overlay shows its text), and whether the
// window shows anything but one flat colour.
function look(display, id) {
  const capture = captureWindow(display, id);
  const pixels = [];
  const first = capture.pixel(80, 200).join();
  let flat = true;
  const take = (x, y) => {
    const pixel = capture.pixel(x, y);
    pixels.push(...pixel);
    if (flat && pixel.join() !== first) flat = false;
  };
  for (let y = 200; y < 340; y += 2) for (let x = 80; x < 1200; x += 2) take(x, y);
  for (let y = 360; y < 440; y += 1) for (let x = 560; x < 720; x += 1) take(x, y);
  return { pixels: Uint8Array.from(pixels), flat };
}

// Whether two looks show the same thing: the engine's drawing differs a
// little from one start to the next (a few levels of a colour here and
// there), while the loading overlay blurs and fades every text under it.
function sameLook(a, b) {
  let differing = 0;
  for (let i = 0; i < a.length; i += 3) {
    const most = Math.max(Math.abs(a[i] - b[i]), Math.abs(a[i + 1] - b[i + 1]), Math.abs(a[i + 2] - b[i + 2]));
    if (most > 40) differing += 1;
  }
  return differing <= a.length / 3 / 200;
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
// The host's own time to answer the whole library, without a page: the
// yardstick of the page's restore.
const loadBooksTimes = [];
await withTestHost(join(seed, 'data', 'dad.azudoviveru.zevudod'), async (invoke) => {
  for (let n = 0; n < BOOKS; n += 1) {
    const [bookId, book] = bookRecord(n, BOOK_TEXT_BYTES, CHAPTERS);
    await invoke('save_book', { bookId, book, passphrase: null });
  }
  for (let run = 0; run < 5; run += 1) {
    const started = performance.now();
    await invoke('load_books', { passphrase: null, withLeftOut: true });
    loadBooksTimes.push(Math.round(performance.now() - started));
  }
});

const homeOf = (label) => {
  // Each run starts from the same stored library, with the web engine's
  // caches of the previous run of the same build kept, as at a restart.
  const home = join(seed, `home-${label}`);
  if (!existsSync(home)) cpSync(join(seed, 'data'), join(home, 'data'), { recursive: true });
  return { HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache') };
};
const windowId = async () => (await waitUntil(() => {
  const ids = findWindow(x.display, 'Zelto Pennet');
  return ids.length ? ids : null;
}, 60000))[0];
const lookOrNull = (id) => {
  try {
    return look(x.display, id);
  } catch {
    return null; // the window is not mapped yet
  }
};

// The look of a build's library: captured once the page reports every card
// drawn and its loading overlay gone, and the window has had a while to
// show that frame.
async function learnLibraryLook(label, program) {
  const remote = await inspectProgram(homeOf(label), { display: x, program });
  try {
    const id = await windowId();
    const ready = () => remote.evaluate(`document.getElementById('app-loading').style.display === 'none'
      && document.querySelectorAll('#book-library-grid .book-card').length === ${BOOKS}`, 5000).catch(() => false);
    await waitUntil(ready, LIMIT_MS);
    await sleep(3000);
    const library = lookOrNull(id);
    if (!library || library.flat) throw new Error(`${label}: the library could not be captured`);
    return library.pixels;
  } finally {
    await remote.stop();
  }
}

// Where a build's start-up goes, read from its page's timeline in runs with
// the inspector (which itself costs a little): each figure is the time since
// process start at which a step ended.
const STEPS = [
  ['page requested (process and web engine started)', (t) => t.origin],
  ['page parsed and its scripts run', (t) => t.origin + t.domContentLoaded],
  ['start-up code asks the host', (t) => t.origin + t.marks['start-up:asking-host']],
  ['storage and Drive questions answered, load_books sent', (t) => t.origin + t.marks['start-up:books-asked']],
  ['load_books answered (host and bridge; in outline where the build asks so)', (t) => t.origin + t.marks['start-up:books-answered']],
  ['records parsed and the library restored (or its outline shown)', (t) => t.origin + t.marks['start-up:books-restored']],
  ['library rendered, overlay hidden', (t) => t.origin + t.marks['start-up:library-rendered']],
  ['the page has drawn its next frame', (t) => t.origin + t.marks['start-up:library-frame-drawn']],
  // Builds that show the library in outline first read the whole texts after.
  ['whole texts asked', (t) => t.origin + t.marks['start-up:texts-asked']],
  ['whole texts answered', (t) => t.origin + t.marks['start-up:texts-answered']],
  ['whole records restored, the library complete', (t) => t.origin + t.marks['start-up:library-complete']],
];
async function timeline(label, program) {
  const started = Date.now();
  const remote = await inspectProgram(homeOf(label), { display: x, program });
  try {
    // Builds without the marks: once the library is there.
    const done = () => remote.evaluate(`performance.getEntriesByName('start-up:library-complete').length > 0
      || performance.getEntriesByName('start-up:library-frame-drawn').length > 0 && !performance.getEntriesByName('start-up:texts-asked').length
      || (!performance.getEntriesByName('start-up:asking-host').length
        && document.getElementById('app-loading').style.display === 'none'
        && document.querySelectorAll('#book-library-grid .book-card').length === ${BOOKS})`, 5000).catch(() => false);
    await waitUntil(done, LIMIT_MS);
    const t = await remote.evaluate(`({
      origin: performance.timeOrigin,
      domContentLoaded: performance.getEntriesByType('navigation')[0]?.domContentLoadedEventEnd,
      marks: Object.fromEntries(performance.getEntriesByType('mark').map((m) => [m.name, m.startTime])),
    })`);
    t.origin -= started;
    return STEPS.map(([, at]) => Math.round(at(t)));
  } finally {
    await remote.stop();
  }
}

const x = await startDisplay();
const all = [...programs, FLOOR];
const timelines = new Map(programs.map(([label]) => [label, []]));
const results = new Map(all.map(([label]) => [label, { command: [], frame: [], library: [], loads: [] }]));
try {
  const libraryLooks = new Map();
  if (runs > 0) for (const [label, program] of programs) libraryLooks.set(label, await learnLibraryLook(label, program));
  for (let run = 0; run < runs; run += 1) {
    for (const [label, program] of all) {
      const isFloor = label === FLOOR[0];
      const env = homeOf(label);
      const storage = join(env.XDG_DATA_HOME, 'dad.azudoviveru.zevudod', 'storage.json');
      rmSync(storage, { force: true });
      const loadAtStart = load();
      const started = Date.now();
      const firstCommand = isFloor ? null : firstRewrite(storage, 0);
      const app = startProgram({ DISPLAY: x.display, ...env }, program);
      const id = await windowId();
      // Captures until the window shows the library (the floor: its page).
      let drawnAt = null;
      let shownAt = null;
      while (shownAt === null) {
        const at = Date.now() - started;
        if (at > LIMIT_MS) throw new Error(`${label}: the library was not shown within ${LIMIT_MS} ms`);
        const now = lookOrNull(id);
        if (now && !now.flat) {
          drawnAt ??= at;
          if (isFloor || sameLook(now.pixels, libraryLooks.get(label))) shownAt = at;
        }
        await sleep(5);
      }
      const changed = isFloor ? NaN : await firstCommand;
      const result = results.get(label);
      result.library.push(shownAt);
      result.frame.push(drawnAt);
      result.command.push(changed > started ? Math.round(changed - started) : NaN);
      result.loads.push(loadAtStart);
      requestClose(x.display, 'Zelto Pennet');
      await app.ended;
      app.cleanup();
    }
  }
  for (let run = 0; run < 3; run += 1) {
    for (const [label, program] of programs) timelines.get(label).push(await timeline(label, program));
  }
} finally {
  x.stop();
  rmSync(seed, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}

console.log(`${BOOKS} books of ${Math.round(BOOK_TEXT_BYTES / 1024)} KiB in ${CHAPTERS} chapter${CHAPTERS === 1 ? '' : 's'}, real window under Xvfb, ${runs} alternating runs; load averages (1, 5, 15 min) now: ${load()}`);
console.log(`the host's load_books of the whole library (test host, no page): ${loadBooksTimes.join(', ')} ms; median ${median(loadBooksTimes)} ms`);
const floor = median(results.get(FLOOR[0]).library);
for (const [label, r] of results) {
  if (runs === 0 && label === FLOOR[0]) continue;
  console.log(`${label}${label === FLOOR[0] ? ' (the shell on an almost empty page)' : ''}:`);
  if (runs > 0) {
    if (label !== FLOOR[0]) console.log(`  start -> first command: ${r.command.join(', ')} ms; median ${median(r.command)} ms`);
    console.log(`  start -> first page frame: ${r.frame.join(', ')} ms; median ${median(r.frame)} ms`);
    if (label !== FLOOR[0]) {
      console.log(`  start -> library shown: ${r.library.join(', ')} ms; median ${median(r.library)} ms; ${(median(r.library) / floor).toFixed(2)}x the floor`);
    }
    console.log(`  load averages at each start: ${r.loads.join(' | ')}`);
  }
  if (label === FLOOR[0]) continue;
  const runsOf = timelines.get(label);
  console.log(`  where it goes (${runsOf.length} runs with the inspector; median time since process start at which each step ended):`);
  STEPS.forEach(([step], i) => {
    const at = median(runsOf.map((steps) => steps[i]));
    console.log(`    ${step}: ${Number.isNaN(at) ? 'not marked in this build' : `${at} ms`}`);
  });
  // The whole texts' reading: page requested to their answer, and from the
  // answer to the library complete, per run.
  const at = (steps, name) => steps[STEPS.findIndex(([step]) => step === name)];
  const requested = 'page requested (process and web engine started)';
  const answered = runsOf.map((steps) => at(steps, 'whole texts answered') - at(steps, requested));
  const restored = runsOf.map((steps) => at(steps, 'whole records restored, the library complete') - at(steps, 'whole texts answered'));
  if (!answered.some(Number.isNaN)) {
    console.log(`  page requested -> whole texts answered: ${answered.join(', ')} ms; answered -> library complete: ${restored.join(', ')} ms`);
  }
}
