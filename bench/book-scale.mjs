// How the page's cost grows with the book and the library, in headless
// Chromium through the page-test harness and in the program's own window.
//
// Prints, for books of 250 to 2,000 documents (folders of 25; ZP_BENCH_SIZES
// chooses others, 50 and 10000 among them):
// - one keystroke in the document title, from the input event to the end of
//   the next frame (a task queued from the frame's callback), median of 21
//   (a key lands anywhere in the frame interval: nine left the median to
//   chance), and the time its input listeners take (the page's own work of
//   the key), once the opened book's words are counted;
// - one click on another binder row, to the end of the next frame, median
//   of 9;
// and:
// - a book opened (the record text parsed, the library state restored, the
//   first document selected) to the end of the next frame: 50, 3,000 and
//   10,000 documents in folders of 25, 10,000 documents outside any folder,
//   3,000 nested folders, median of 3; beside it the floor, the record text
//   parsed alone, median of 3;
// - a keystroke in the library's search over 200 books, to the end of the
//   frame that shows the cards (the one after the field's), median of 12.
//
// Usage: ZP_BUILD_DIR=build [ZP_BENCH_SIZES=250,500] [ZP_BENCH_PARTS=binder] [ZP_BENCH_OPEN=0,2] node bench/book-scale.mjs [chromium|window|both]
// Run it with ZP_BUILD_DIR set to an older build right before or after to
// compare: the machine's load moves the figures more than anything else.
import { mkdtempSync, rmSync } from 'node:fs';
import { cpus, loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, closeBrowser } from '../tests/page/harness.mjs';
import { DRIVE_OFF } from '../tests/page/page-helpers.mjs';
import { inspectProgram } from '../tests/app/webview-remote.mjs';
import { installFrameTiming } from './frame-timing.mjs';

// ZP_BENCH_SIZES=250,500 limits the book sizes (an old build can take minutes a key).
const SIZES = (process.env.ZP_BENCH_SIZES || '250,500,1000,2000').split(',').map(Number);
const where = process.argv[2] ?? 'both';
// ZP_BENCH_PARTS=binder,opening,search chooses what is measured.
const PARTS = (process.env.ZP_BENCH_PARTS || 'binder,opening,search').split(',');
// The books opened, in turn: 50 (the small book the others are held
// against), 3,000 and 10,000 documents in folders of 25, 10,000 documents
// outside any folder, 3,000 nested folders. ZP_BENCH_OPEN=0,2 chooses some.
const OPEN_CASES = (process.env.ZP_BENCH_OPEN || '0,1,2,3,4').split(',').map(Number);

// Runs in the page (either engine).
async function scaleBench({ sizes, parts, openCase = null }) {
  try {
    for (let wait = 0; wait < 600; wait += 1) {
      const loading = document.getElementById('app-loading');
      if (typeof restoreBookLibraryState === 'function' && loading && loading.style.display === 'none') break;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    if (globalThis.__zeltoTestStubs) globalThis.__zeltoTestStubs.save_book = () => null;
    const nextFrame = globalThis.benchNextFrame;
    const timed = async (work) => {
      const start = performance.now();
      work();
      return nextFrame(start);
    };
    const pause = () => new Promise((resolve) => setTimeout(resolve, 30));
    const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
    const scene = (n) => ({ id: `s-${n}`, type: 'scene', title: `Chapter ${n}: the long way round the harbour`, status: 'First Draft',
      synopsis: 'What happens.', notes: '', content: `<p>Words of document ${n} in a paragraph.</p>` });
    const foldered = (count) => Array.from({ length: Math.ceil(count / 25) }, (_, f) => ({
      id: `f-${f + 1}`, type: 'folder', title: `Part ${f + 1}`, expanded: true,
      children: Array.from({ length: Math.min(25, count - f * 25) }, (_, d) => scene(f * 25 + d + 1)) }));
    // Nested folders as text: the engine's JSON.stringify gives up at this depth.
    const nested = (count) => {
      const open = Array.from({ length: count }, (_, n) => `{"id":"f-${n + 1}","type":"folder","title":"Folder ${n + 1}","expanded":true,"children":[`);
      return { text: `[${open.join('')}${JSON.stringify(scene(1))}${']}'.repeat(count)}]` };
    };
    const bookText = (id, items) => (items.text
      ? `{"id":"${id}","title":"${id}","manuscript":{"title":"${id}","items":${items.text}},"modifiedAt":1}`
      : JSON.stringify({ id, title: id, manuscript: { title: id, items }, modifiedAt: 1 }));
    const open = (text) => timed(() => {
      const book = JSON.parse(text);
      restoreBookLibraryState({ books: [book], activeBookId: book.id });
    });

    const binder = [];
    for (const size of parts.includes('binder') ? sizes : []) {
      await open(bookText(`book-${size}`, foldered(size)));
      switchMainView('editor');
      await pause();
      // The keys wait for the opening's own work: the documents' words are
      // counted in slices, one a frame, after the binder is drawn.
      const total = document.getElementById('total-manuscript-words');
      for (let wait = 0; wait < 600 && total && total.textContent === 'Counting words…'; wait += 1) await new Promise((resolve) => setTimeout(resolve, 100));
      await pause();
      const title = document.getElementById('primary-title-input');
      const keys = [];
      const listeners = [];
      for (let key = 0; key < 21; key += 1) {
        keys.push(await timed(() => {
          title.value += key % 5 === 4 ? ' ' : 'a';
          const start = performance.now();
          title.dispatchEvent(new Event('input', { bubbles: true }));
          listeners.push(performance.now() - start);
        }));
        await pause();
      }
      const clicks = [];
      for (let click = 0; click < 9; click += 1) {
        const id = `s-${1 + ((click * 7) % 25)}`;
        clicks.push(await timed(() => document.querySelector(`[data-binder-item-id="${id}"]`).click()));
        await pause();
      }
      binder.push({ size, key: median(keys), listeners: median(listeners), click: median(clicks) });
    }

    const opening = [];
    if (!parts.includes('opening')) return { binder, opening };
    for (const [label, items] of [['50 documents in folders', foldered(50)], ['3,000 documents in folders', foldered(3000)], ['10,000 documents in folders', foldered(10000)],
      ['10,000 documents outside folders', Array.from({ length: 10000 }, (_, n) => scene(n + 1))], ['3,000 nested folders', nested(3000)]]
      .filter((entry, index) => openCase === null || index === openCase)) {
      const text = bookText('book-open', items);
      // Median of three opens: the first open of a page also pays for its cold start.
      const times = [];
      for (let round = 0; round < 3; round += 1) {
        times.push(await open(text));
        await pause();
      }
      const parses = [];
      for (let round = 0; round < 3; round += 1) {
        const start = performance.now();
        JSON.parse(text);
        parses.push(performance.now() - start);
      }
      opening.push({ label, bytes: text.length, time: median(times), parse: median(parses) });
    }
    if (!parts.includes('search')) return { binder, opening };

    const library = Array.from({ length: 200 }, (_, n) => JSON.parse(bookText(`book-lib-${n}`, foldered(3))));
    library.forEach((book, n) => { book.title = `Book ${n} of the series`; book.modifiedAt = n + 1; });
    restoreBookLibraryState({ books: library, activeBookId: library[0].id });
    switchMainView('home');
    renderBookLibrary();
    await pause();
    const search = document.getElementById('home-search');
    const searches = [];
    for (const [n, query] of ['1', '12', '1', '', 'b', 'bo', 'boo', 'book', 'book 7', 'book', '', '9'].entries()) {
      // The cards follow the field one frame after the key: to the end of that frame.
      const start = performance.now();
      await timed(() => {
        search.value = query;
        search.dispatchEvent(new Event('input', { bubbles: true }));
      });
      searches.push(await nextFrame(start));
      if (n === 0) await pause();
      await pause();
    }
    return { binder, opening, search: median(searches) };
  } catch (error) {
    return { error: `${error.name}: ${error.message}\n${error.stack}` };
  }
}

const ms = (value) => `${value.toFixed(1)} ms`;

function report(label, result) {
  if (result.error) {
    console.log(`${label}: failed: ${result.error}`);
    return;
  }
  for (const { size, key, listeners, click } of result.binder) {
    console.log(`${label}: ${size} documents: title key to next frame median ${ms(key)} (its input listeners ${ms(listeners)}), row click to next frame median ${ms(click)}`);
  }
  for (const { label: what, bytes, time, parse } of result.opening) {
    console.log(`${label}: opening ${what} (${Math.round(bytes / 1024)} KB) to next frame ${ms(time)}; the record parsed alone ${ms(parse)}`);
  }
  if (result.search !== undefined) console.log(`${label}: library search over 200 books, key to next frame median ${ms(result.search)}`);
}

console.log(`build ${process.env.ZP_BUILD_DIR || 'build'}; load ${loadavg().map((v) => v.toFixed(1)).join(' ')} on ${cpus().length} cores`);
if (where !== 'window') {
  const app = await startApp({ stubs: DRIVE_OFF });
  try {
    await app.page.setViewportSize({ width: 1600, height: 1000 });
    await app.page.evaluate(installFrameTiming);
    for (const size of PARTS.includes('binder') ? SIZES : []) report('Chromium', await app.page.evaluate(scaleBench, { sizes: [size], parts: ['binder'] }));
    for (const openCase of PARTS.includes('opening') ? OPEN_CASES : []) {
      report('Chromium', await app.page.evaluate(scaleBench, { sizes: [], parts: ['opening'], openCase }));
    }
    if (PARTS.includes('search')) report('Chromium', await app.page.evaluate(scaleBench, { sizes: [], parts: ['opening', 'search'], openCase: -1 }));
    if (app.errors.length) console.log('page errors:', app.errors.slice(0, 5));
  } finally {
    await app.stop();
    await closeBrowser();
  }
}
if (where !== 'chromium') {
  // A home of its own: another instance of the program on the machine would
  // take the start over.
  const home = mkdtempSync(join(tmpdir(), 'zp-book-scale-'));
  const program = await inspectProgram({ HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache'), XDG_CONFIG_HOME: join(home, 'config') });
  try {
    await program.run(installFrameTiming);
    for (const size of PARTS.includes('binder') ? SIZES : []) report('program window', await program.run(scaleBench, { sizes: [size], parts: ['binder'] }));
    for (const openCase of PARTS.includes('opening') ? OPEN_CASES : []) {
      report('program window', await program.run(scaleBench, { sizes: [], parts: ['opening'], openCase }));
    }
    if (PARTS.includes('search')) report('program window', await program.run(scaleBench, { sizes: [], parts: ['opening', 'search'], openCase: -1 }));
  } finally {
    await program.stop();
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}
console.log(`load after ${loadavg().map((v) => v.toFixed(1)).join(' ')}`);
