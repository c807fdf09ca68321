// Typing in the shipping program's real window under Xvfb, for one or more
// builds run alternately: a book of 300 documents, the open one of 50,000
// words, keys sent through the X server (xdotool) at a steady typist's pace
// with the caret at the document's end, once the page's start-up work
// (the writing checker's loading included) is done.
//
// Per key: the time from just before the key is sent to the end of the
// first frame the page draws after it (a task queued from the frame's
// callback), on the machine's clock, so keys that wait before they reach the
// page count in full, split at the key's arrival in the page; and the page's
// own input work for the key. Prints
// median, 95th centile and maximum per build, and the load averages.
//
// Usage: [ZP_KEY_GAP_MS=90] node bench/editor-typing-window.mjs [rounds] [keys a round] [label=program ...]
//   (default: the current build, build/host/zelto-pennet)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, cpSync, existsSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDisplay, findWindow, waitUntil, sleep, withTestHost, PROGRAM } from '../tests/app/display.mjs';
import { inspectProgram } from '../tests/app/webview-remote.mjs';
import { typingBookRecord, TYPING_DOCUMENTS, placeCaretAtDocumentEnd } from './library-fixture.mjs';

const rounds = Number(process.argv[2] || 3);
const keys = Number(process.argv[3] || 150);
const programs = process.argv.slice(4).map((arg) => arg.split('='));
if (programs.length === 0) programs.push(['current', PROGRAM]);
const KEY_GAP_MS = Number(process.env.ZP_KEY_GAP_MS || 90); // about 11 keys a second by default

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const centile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];
const load = () => loadavg().map((v) => v.toFixed(1)).join(' ');
const ms = (value) => `${value.toFixed(1)} ms`;

const seed = mkdtempSync(join(tmpdir(), 'zp-bench-typing-'));
const [bookId, text] = typingBookRecord();
await withTestHost(join(seed, 'data', 'dad.azudoviveru.zevudod'), (invoke) => invoke('save_book', { bookId, book: text, passphrase: null }));

const x = await startDisplay();
const results = new Map(programs.map(([label]) => [label, { frames: [], arrivals: [], drawing: [], work: [], missed: 0, loads: [] }]));
try {
  for (let round = 0; round < rounds; round += 1) {
    for (const [label, program] of programs) {
      const home = join(seed, `home-${label}-${round}`);
      cpSync(join(seed, 'data'), join(home, 'data'), { recursive: true });
      const remote = await inspectProgram({ HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache') }, { display: x, program });
      try {
        await waitUntil(() => remote.evaluate(`document.getElementById('app-loading').style.display === 'none' && books.length === 1`, 5000).catch(() => false), 120000);
        // Typing, not start-up: the writing checker, which loads once the
        // library is there, has finished loading first.
        await waitUntil(() => remote.evaluate(`!!window.harperGrammarReady`, 5000).catch(() => false), 120000);
        await remote.run(() => window.harperGrammarReady.then(() => null, () => null));
        // The long document open, the caret at its end, and the page's
        // records of each key's frame and input work.
        await remote.run(async () => {
          await openBook('book-1');
          selectItem('s-1');
        });
        await remote.run(placeCaretAtDocumentEnd);
        await remote.run(async () => {
          window.__keyFrames = [];
          window.__keyArrivals = [];
          window.__keyWork = [];
          let count = 0;
          document.addEventListener('keydown', () => {
            const index = count;
            count += 1;
            window.__keyArrivals[index] = performance.timeOrigin + performance.now();
            requestAnimationFrame(() => {
              const channel = new MessageChannel();
              channel.port1.onmessage = () => { window.__keyFrames[index] = performance.timeOrigin + performance.now(); };
              channel.port2.postMessage(null);
            });
          }, true);
          const handle = onEditorContentChange;
          onEditorContentChange = (...args) => {
            const start = performance.now();
            try {
              return handle(...args);
            } finally {
              window.__keyWork.push(performance.now() - start);
            }
          };
          return document.getElementById('editor-word-count').textContent;
        });
        const [id] = findWindow(x.display, 'Zelto Pennet');
        const env = { ...process.env, DISPLAY: x.display };
        execFileSync('xdotool', ['windowactivate', id], { env });
        await sleep(500);
        const sent = [];
        const loadAtStart = load();
        for (let key = 0; key < keys; key += 1) {
          sent.push(Date.now());
          execFileSync('xdotool', ['key', key % 6 === 5 ? 'space' : 'a'], { env });
          const wait = sent[key] + KEY_GAP_MS - Date.now();
          if (wait > 0) await sleep(wait);
        }
        await sleep(3000);
        const [frames, arrivals, work] = await remote.evaluate('[window.__keyFrames, window.__keyArrivals, window.__keyWork]');
        const result = results.get(label);
        for (let key = 0; key < keys; key += 1) {
          if (typeof frames[key] === 'number') {
            result.frames.push(frames[key] - sent[key]);
            result.arrivals.push(arrivals[key] - sent[key]);
            result.drawing.push(frames[key] - arrivals[key]);
          } else {
            result.missed += 1;
          }
        }
        result.work.push(...work);
        result.loads.push(loadAtStart);
      } finally {
        await remote.stop();
        rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
      }
    }
  }
} finally {
  x.stop();
  rmSync(seed, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}

console.log(`real window under Xvfb, a book of ${TYPING_DOCUMENTS} documents, the open one of 50,000 words; ${rounds} alternating rounds of ${keys} keys, one every ${KEY_GAP_MS} ms; load averages now: ${load()}`);
for (const [label, r] of results) {
  console.log(`${label}:`);
  console.log(`  key sent -> next frame (${r.frames.length} keys${r.missed ? `, ${r.missed} without a frame` : ''}): median ${ms(median(r.frames))}, p95 ${ms(centile(r.frames, 0.95))}, max ${ms(Math.max(...r.frames))}`);
  console.log(`    of which key sent -> keydown in the page (xdotool, X server, the window's process): median ${ms(median(r.arrivals))}, p95 ${ms(centile(r.arrivals, 0.95))}`);
  console.log(`    and keydown -> end of the next frame (editing, the page's handlers, layout, drawing): median ${ms(median(r.drawing))}, p95 ${ms(centile(r.drawing, 0.95))}`);
  console.log(`  the page's input work per key: median ${ms(median(r.work))}, p95 ${ms(centile(r.work, 0.95))}`);
  console.log(`  load averages at each round: ${r.loads.join(' | ')}`);
}
