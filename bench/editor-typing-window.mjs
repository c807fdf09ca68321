// Typing in the shipping program's real window under Xvfb, for one or more
// builds run alternately: a book of 300 documents, the open one of 50,000
// words, keys sent through the X server (xdotool) at a steady typist's pace
// with the caret at the document's end, once the page's start-up work
// (the writing checker's loading included) is done.
//
// The floor, run in the same alternation, is the program's own shell showing
// a bare page with the same paragraphs in an editable element set like the
// editor's body (no page handlers, no page around it).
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
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { startDisplay, findWindow, sleep, PROGRAM } from '../tests/app/display.mjs';
import { TYPING_DOCUMENTS } from './library-fixture.mjs';
import { FLOOR, forEachRun, recordKeyFrames, typeKeys, keyTimings, median, centile, load, ms, seedTypingBook, showTypingPage } from './window-typing.mjs';

const rounds = Number(process.argv[2] || 3);
const keys = Number(process.argv[3] || 150);
const programs = process.argv.slice(4).map((arg) => arg.split('='));
if (programs.length === 0) programs.push(['current', PROGRAM]);
const KEY_GAP_MS = Number(process.env.ZP_KEY_GAP_MS || 90); // about 11 keys a second by default

const seed = await seedTypingBook('zp-bench-typing-');

const x = await startDisplay();
const results = new Map([...programs, FLOOR].map(([label]) => [label, { frames: [], arrivals: [], drawing: [], work: [], missed: 0, loads: [] }]));
let place = null;
try {
  await forEachRun(seed, x, rounds, [...programs, FLOOR], async (remote, label, isFloor) => {
    place = await showTypingPage(remote, isFloor, place);
    await remote.run(recordKeyFrames);
    // The page's own input work for each key: from the input event's
    // first listener (the document's, capturing) to its last (the
    // window's, bubbling), so every handler of the body runs between.
    if (!isFloor) await remote.run(async () => {
      window.__keyWork = [];
      let start = 0;
      document.addEventListener('input', () => { start = performance.now(); }, true);
      window.addEventListener('input', () => window.__keyWork.push(performance.now() - start));
    });
    const [id] = findWindow(x.display, 'Zelto Pennet');
    const loadAtStart = load();
    const sent = await typeKeys(x.display, id, keys, KEY_GAP_MS);
    await sleep(3000);
    const [frames, arrivals, work] = await remote.evaluate('[window.__keyFrames, window.__keyArrivals, window.__keyWork ?? []]');
    const result = results.get(label);
    const timings = keyTimings(sent, frames, arrivals);
    result.frames.push(...timings.frames);
    result.arrivals.push(...timings.arrivals);
    result.drawing.push(...timings.drawing);
    result.missed += timings.missed;
    result.work.push(...work);
    result.loads.push(loadAtStart);
  });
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
  if (r.work.length) console.log(`  the page's input work per key: median ${ms(median(r.work))}, p95 ${ms(centile(r.work, 0.95))}`);
  console.log(`  load averages at each round: ${r.loads.join(' | ')}`);
}
