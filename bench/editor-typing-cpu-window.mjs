// The cost of a key in an ordinary scene, in the shipping program's real
// window under Xvfb at 1600 x 1000, beside the engine's floor measured in the
// same run: a book of 300 documents, the open one of 3,000 words, keys sent
// through the X server at a typist's pace with the caret at the document's
// end.
//
// The floor is the program's own shell showing a bare page
// (build/bench/empty_page_shell: the same engine, the same drawing policy),
// into which the same paragraphs are put in an editable element of the
// editor's width, font and place: the engine's own cost of a key in that
// text, with no page of ours around it.
//
// Per build and floor, alternating in each round: the CPU time (user and
// system, from /proc) the window's process and its web process use per key
// over the keys typed, and the time from each key sent to the end of the
// first frame after it. Prints the medians over the rounds, the ratios to the
// floor and the load averages.
//
// Usage: [ZP_KEY_GAP_MS=150] node bench/editor-typing-cpu-window.mjs [rounds] [keys a round] [label=program ...]
//   (default: the current build, build/host/zelto-pennet)
import { mkdtempSync, rmSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDisplay, findWindow, sleep, withTestHost, PROGRAM } from '../tests/app/display.mjs';
import { typingBookRecord, TYPING_DOCUMENTS } from './library-fixture.mjs';
import { FLOOR, forEachRun, readEditorPlace, showFloorPage, openTypingDocument, recordKeyFrames, typeKeys, keyTimings, windowAndWebProcesses, processCpuMs, median, load, ms } from './window-typing.mjs';

const rounds = Number(process.argv[2] || 3);
const keys = Number(process.argv[3] || 60);
const programs = process.argv.slice(4).map((arg) => arg.split('='));
if (programs.length === 0) programs.push(['current', PROGRAM]);
const KEY_GAP_MS = Number(process.env.ZP_KEY_GAP_MS || 150);
const SCENE_WORDS = 3000;
const [WIDTH, HEIGHT] = [1600, 1000];

const seed = mkdtempSync(join(tmpdir(), 'zp-bench-typing-cpu-'));
const [bookId, text] = typingBookRecord(SCENE_WORDS);
await withTestHost(join(seed, 'data', 'dad.azudoviveru.zevudod'), (invoke) => invoke('save_book', { bookId, book: text, passphrase: null }));

const x = await startDisplay();
const env = { ...process.env, DISPLAY: x.display };
const results = new Map([...programs, FLOOR].map(([label]) => [label, { web: [], window: [], frames: [], missed: 0, loads: [] }]));
let place = null;
try {
  await forEachRun(seed, x, rounds, [...programs, FLOOR], async (remote, label, isFloor) => {
    const [id] = findWindow(x.display, 'Zelto Pennet');
    execFileSync('xdotool', ['windowsize', '--sync', id, String(WIDTH), String(HEIGHT)], { env });
    await sleep(500);
    if (isFloor) await showFloorPage(remote, place);
    else {
      await openTypingDocument(remote);
      place = await remote.run(readEditorPlace);
    }
    await remote.run(recordKeyFrames);
    await sleep(1000);
    const processes = windowAndWebProcesses(remote.app.child.pid);
    const loadAtStart = load();
    const before = [processCpuMs(processes.web), processCpuMs(processes.window)];
    const sent = await typeKeys(x.display, id, keys, KEY_GAP_MS);
    const after = [processCpuMs(processes.web), processCpuMs(processes.window)];
    await sleep(2000);
    const [frames, arrivals] = await remote.evaluate('[window.__keyFrames, window.__keyArrivals]');
    const timings = keyTimings(sent, frames, arrivals);
    const result = results.get(label);
    result.web.push((after[0] - before[0]) / keys);
    result.window.push((after[1] - before[1]) / keys);
    result.frames.push(median(timings.frames));
    result.missed += timings.missed;
    result.loads.push(loadAtStart);
  });
} finally {
  x.stop();
  rmSync(seed, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}

console.log(`real window under Xvfb at ${WIDTH} x ${HEIGHT}, a book of ${TYPING_DOCUMENTS} documents, the open one of ${SCENE_WORDS} words; ${rounds} alternating rounds of ${keys} keys, one every ${KEY_GAP_MS} ms; load averages now: ${load()}`);
const floor = results.get(FLOOR[0]);
const floorCpu = median(floor.web) + median(floor.window);
const floorFrame = median(floor.frames);
for (const [label, r] of results) {
  const cpu = median(r.web) + median(r.window);
  const frame = median(r.frames);
  console.log(`${label}:`);
  console.log(`  CPU per key (median of the rounds): web process ${ms(median(r.web))} + window process ${ms(median(r.window))} = ${ms(cpu)}${label === FLOOR[0] ? '' : ` (${(cpu / floorCpu).toFixed(2)}x the floor)`}`);
  console.log(`    each round, web + window: ${r.web.map((web, i) => ms(web + r.window[i])).join(' | ')}`);
  console.log(`  key sent -> next frame (median of the rounds' medians): ${ms(frame)}${label === FLOOR[0] ? '' : ` (${(frame / floorFrame).toFixed(2)}x the floor)`}; rounds: ${r.frames.map(ms).join(' | ')}${r.missed ? `; ${r.missed} keys without a frame` : ''}`);
  console.log(`  load averages at each round: ${r.loads.join(' | ')}`);
}
