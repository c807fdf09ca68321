// The cost of a key in the library's search, in the shipping program's real
// window under Xvfb at 1600 x 1000: a library of 200 books beside a library
// of one book (the floor: the same page, the same search, one card), run
// alternately in each round. Keys go through the X server at a typist's
// pace into the search field: "book 1" typed and rubbed out again, so that
// the cards shown change with most keys (with 200 books: all of them, then
// the 111 whose number starts with 1, and back).
//
// Per library and round: the CPU time (user and system, from /proc) the
// window's process and its web process use per key, counted from the first
// key to a short tail after the last has reached the field, and the time from each key sent to the
// end of the first frame after it. Prints the medians over the rounds (five
// by default), the ratios to the one-book library and the load averages.
//
// Another build of the program (the main branch's, say) given as a third
// argument is run beside this one in each round, alternately, and measured
// the same way against its own one-book library.
//
// Usage: node bench/library-search-window.mjs [rounds] [keys a round] [other program]
//   (build the project first)
import { mkdtempSync, rmSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDisplay, findWindow, sleep, waitUntil, withTestHost, PROGRAM } from '../tests/app/display.mjs';
import { forEachRun, recordKeyFrames, typeKeys, noteKeyRound, windowAndWebProcesses, processCpuMs, median, load, ms } from './window-typing.mjs';

const rounds = Number(process.argv[2] || 5);
const keys = Number(process.argv[3] || 48);
const KEY_GAP_MS = 150;
const TAIL_MS = 1000;
const [WIDTH, HEIGHT] = [1600, 1000];
const TYPED = ['b', 'o', 'o', 'k', 'space', '1', 'BackSpace', 'BackSpace', 'BackSpace', 'BackSpace', 'BackSpace', 'BackSpace'];
const LIBRARIES = [['1 book', 1], ['200 books', 200]];
const PROGRAMS = [['this build', PROGRAM], ...(process.argv[4] ? [['other build', process.argv[4]]] : [])];
const RUNS = PROGRAMS.flatMap(([build, program]) => LIBRARIES.map(([label, count]) => ({ build, program, label, count, name: `${build}, ${label}` })));

// A small book of three documents, as [book id, record text].
function smallBook(n) {
  const scene = (d) => ({ id: `s-${d}`, type: 'scene', title: `Chapter ${d}`, status: 'To Do', synopsis: '', notes: '',
    content: `<p>${`Words of chapter ${d} of book ${n}, a paragraph that runs on for a while. `.repeat(6)}</p>` });
  const id = `book-${1700000000000 + n}`;
  const title = `Book ${n} of the series`;
  const book = { id, title, manuscript: { title, items: [{ id: 'f-1', type: 'folder', title: 'Part', expanded: true, children: [1, 2, 3].map(scene) }] }, modifiedAt: 1700000000000 + n };
  return [id, JSON.stringify({ book, settings: { typography: {}, theme: 'warm-light', macros: [] } })];
}

const seeds = new Map();
for (const [label, count] of LIBRARIES) {
  const seed = mkdtempSync(join(tmpdir(), 'zp-bench-search-'));
  await withTestHost(join(seed, 'data', 'dad.azudoviveru.zevudod'), async (invoke) => {
    for (let n = 0; n < count; n += 1) {
      const [bookId, book] = smallBook(n);
      await invoke('save_book', { bookId, book, passphrase: null });
    }
  });
  seeds.set(label, seed);
}

const x = await startDisplay();
const env = { ...process.env, DISPLAY: x.display };
const results = new Map(RUNS.map(({ name }) => [name, { web: [], window: [], frames: [], missed: 0, loads: [] }]));
try {
  for (let round = 0; round < rounds; round += 1) {
    for (const { program, label, count, name } of RUNS) {
      await forEachRun(seeds.get(label), x, 1, [[label, program]], async (remote) => {
        await waitUntil(() => remote.evaluate(`document.getElementById('app-loading').style.display === 'none' && books.length === ${count}`, 5000).catch(() => false), 120000);
        // The writing checker loads once the library is shown: keys are sent after it.
        await waitUntil(() => remote.evaluate('!!window.harperGrammarReady', 5000).catch(() => false), 120000);
        await remote.run(() => window.harperGrammarReady.then(() => null, () => null));
        const [id] = findWindow(x.display, 'Zelto Pennet');
        execFileSync('xdotool', ['windowsize', '--sync', id, String(WIDTH), String(HEIGHT)], { env });
        await sleep(500);
        await remote.run(async () => {
          const search = document.getElementById('home-search');
          search.value = '';
          search.focus();
        });
        await remote.run(recordKeyFrames);
        await sleep(1000);
        const processes = windowAndWebProcesses(remote.app.child.pid);
        const loadAtStart = load();
        const before = [processCpuMs(processes.web), processCpuMs(processes.window)];
        const sent = await typeKeys(x.display, id, keys, KEY_GAP_MS, (key) => TYPED[key % TYPED.length]);
        // A loaded machine hands the last keys over late: the count waits for them.
        if (keys % TYPED.length === 0) {
          await waitUntil(() => remote.evaluate("document.getElementById('home-search').value === ''", 5000).catch(() => false), 30000)
            .catch(() => { throw new Error('the search field never emptied again: keys were lost'); });
        }
        await sleep(TAIL_MS);
        const after = [processCpuMs(processes.web), processCpuMs(processes.window)];
        const [frames, arrivals] = await remote.evaluate('[window.__keyFrames, window.__keyArrivals]');
        noteKeyRound(results.get(name), { before, after, keys, sent, frames, arrivals, loadAtStart });
      });
    }
  }
} finally {
  x.stop();
  for (const seed of seeds.values()) rmSync(seed, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}

console.log(`library search in the real window under Xvfb at ${WIDTH} x ${HEIGHT}; ${rounds} alternating rounds of ${keys} keys, one every ${KEY_GAP_MS} ms, CPU counted to ${TAIL_MS} ms after the last key; load averages now: ${load()}`);
for (const { build, name } of RUNS) {
  const r = results.get(name);
  const base = results.get(`${build}, ${LIBRARIES[0][0]}`);
  const relative = (value, of) => (r === base ? '' : ` (${(value / of).toFixed(2)}x the one-book library)`);
  console.log(`${name}:`);
  console.log(`  CPU per key (median of the rounds): web process ${ms(median(r.web))}${relative(median(r.web), median(base.web))}; window process ${ms(median(r.window))}`);
  console.log(`    each round, web | window: ${r.web.map((web, i) => `${ms(web)} | ${ms(r.window[i])}`).join('; ')}`);
  console.log(`  key sent -> next frame (median of the rounds' medians): ${ms(median(r.frames))}${relative(median(r.frames), median(base.frames))}${r.missed ? `; ${r.missed} keys without a frame` : ''}`);
  console.log(`  load averages at each round: ${r.loads.join(' | ')}`);
}
