// Start-up with a planted book of 10 MiB titles (its book title, manuscript
// title and last document's title) beside an ordinary book, against the
// ordinary book alone and against a book of the same bytes as ordinary
// document text: in headless Chromium over the test host and in the
// shipping program's window under Xvfb, libraries run alternately. The
// planted book is the older one, so it is only in the library, not open.
// Per library: the median time from the page's navigation start to its
// first frame with the library, and the page's steps on the way (load_books
// asked → answered → records restored → library rendered → frame drawn).
//
// Usage: node bench/startup-huge-titles.mjs [runs]   (build the project first)
import { mkdtempSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, closeBrowser } from '../tests/page/harness.mjs';
import { DRIVE_OFF } from '../tests/page/page-helpers.mjs';
import { withTestHost, waitUntil } from '../tests/app/display.mjs';
import { inspectProgram } from '../tests/app/webview-remote.mjs';
import { bookRecord } from './library-fixture.mjs';

const runs = Number(process.argv[2] || 3);
const MiB = 1024 * 1024;
const LIMIT_MS = 600000;
const huge = 'A long title '.repeat(Math.ceil((10 * MiB) / 13)).slice(0, 10 * MiB);

function plantedRecord(kind) {
  const titles = kind === 'titles';
  const paragraphs = `<p>${'Words of a long chapter that keeps going. '.repeat(24)}</p>`;
  const content = titles ? '<p>A page.</p>' : paragraphs.repeat(Math.ceil((3 * huge.length) / paragraphs.length));
  const scene = { id: 's-1', type: 'scene', title: titles ? huge : 'Chapter', status: 'To Do', synopsis: '', notes: '', content };
  const title = titles ? huge : 'Planted';
  const book = { id: 'book-1', title, manuscript: { title, items: [{ id: 'f-1', type: 'folder', title: 'Part', expanded: true, children: [scene] }] }, modifiedAt: 1 };
  return JSON.stringify({ book });
}

const LIBRARIES = [
  ['ordinary book alone', null],
  ['+ book of 10 MiB titles', 'titles'],
  ['+ book of as many bytes of text', 'text'],
];
const STEPS = ['start-up:books-asked', 'start-up:books-answered', 'start-up:books-restored', 'start-up:library-rendered', 'start-up:library-frame-drawn'];
const STEP_NAMES = ['load_books answered', 'records restored', 'library rendered', 'frame drawn'];

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const load = () => loadavg().map((v) => v.toFixed(1)).join(' ');
const readMarks = () => Object.fromEntries(performance.getEntriesByType('mark').map((m) => [m.name, m.startTime]));

async function seed(planted) {
  const home = mkdtempSync(join(tmpdir(), 'zp-bench-titles-'));
  const dataDir = join(home, 'data', 'dad.azudoviveru.zevudod');
  await withTestHost(dataDir, async (invoke) => {
    const [bookId, book] = bookRecord(1);
    await invoke('save_book', { bookId, book, passphrase: null });
    if (planted) await invoke('save_book', { bookId: 'book-1', book: plantedRecord(planted), passphrase: null });
  });
  return { home, dataDir };
}

async function inChromium({ dataDir }) {
  const app = await startApp({ dataDir, stubs: DRIVE_OFF });
  try {
    await app.page.waitForFunction(() => performance.getEntriesByName('start-up:library-frame-drawn').length > 0, null, { timeout: LIMIT_MS, polling: 50 });
    return await app.page.evaluate(readMarks);
  } finally {
    await app.stop();
  }
}

async function inWindow({ home }) {
  const remote = await inspectProgram({ HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache') });
  try {
    await waitUntil(() => remote.evaluate("performance.getEntriesByName('start-up:library-frame-drawn').length > 0", 5000).catch(() => false), LIMIT_MS);
    return await remote.evaluate(`(${readMarks.toString()})()`);
  } finally {
    await remote.stop();
  }
}

const seeded = [];
try {
  for (const [, planted] of LIBRARIES) seeded.push(await seed(planted));
  for (const [engine, start] of [['Chromium (test host)', inChromium], ['real window', inWindow]]) {
    const figures = LIBRARIES.map(() => []);
    const loads = [];
    for (let run = 0; run < runs; run += 1) {
      for (let n = 0; n < LIBRARIES.length; n += 1) {
        loads.push(load());
        figures[n].push(await start(seeded[n]));
      }
    }
    console.log(`\n${engine}: medians of ${runs} runs, ms (load at the starts: ${loads.join(' | ')})`);
    for (let n = 0; n < LIBRARIES.length; n += 1) {
      const marks = figures[n];
      const total = median(marks.map((m) => m['start-up:library-frame-drawn']));
      const steps = STEP_NAMES.map((name, i) => `${name} +${median(marks.map((m) => m[STEPS[i + 1]] - m[STEPS[i]])).toFixed(0)}`);
      console.log(`  ${LIBRARIES[n][0].padEnd(34)} library drawn ${total.toFixed(0)}; ${steps.join(', ')}`);
    }
  }
} finally {
  await closeBrowser();
  for (const { home } of seeded) rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}
