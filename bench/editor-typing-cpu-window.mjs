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
// Per build and floor, alternating in each round, once the web process has
// settled after the page was shown (waitUntilSettled): the CPU time (user and
// system, from /proc) the window's process and its web process use per key,
// counted from the first key to a tail after the last one long enough for
// the write the keys cause to end (the floor gets the same tail), and the
// time from each key sent to the end of the first frame after it. Each build
// is measured typing in the document's body and, as "label/title", in its
// title field, with real keys through the X server. Prints the medians over
// the rounds (five by default), the ratios to the floor and the load
// averages.
//
// ZP_TYPING_FIELDS=body measures the body only (default: body,title).
//
// Usage: [ZP_KEY_GAP_MS=150] [ZP_SCENE_WORDS=3000] [ZP_TYPING_FIELDS=body,title] node bench/editor-typing-cpu-window.mjs [rounds] [keys a round] [label=program ...]
//   (default: the current build, build/host/zelto-pennet)
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { startDisplay, sleep } from '../tests/app/display.mjs';
import { TYPING_DOCUMENTS } from './library-fixture.mjs';
import { FLOOR, WINDOW_HEIGHT as HEIGHT, WINDOW_WIDTH as WIDTH, forEachRun, recordKeyFrames, typeKeys, noteKeyRound, windowAndWebProcesses, processCpuMs, median, load, ms, programsFromArguments, seedTypingBook, showTypingWindow, waitForSavesToSettle, waitUntilSettled } from './window-typing.mjs';

const rounds = Number(process.argv[2] || 5);
const keys = Number(process.argv[3] || 60);
const programs = programsFromArguments(4);
const KEY_GAP_MS = Number(process.env.ZP_KEY_GAP_MS || 150);
const SCENE_WORDS = Number(process.env.ZP_SCENE_WORDS || 3000);
const FIELDS = String(process.env.ZP_TYPING_FIELDS || 'body,title').split(',');
// After the last key: the autosave's wait (half a second after the last key)
// and its write, which a big book takes a while to settle.
const TAIL_MS = 2500;

const seed = await seedTypingBook('zp-bench-typing-cpu-', SCENE_WORDS);

const x = await startDisplay();
// Each build once a round for each field measured: keys in the body, and
// keys in the title field.
const runs = [...programs.flatMap(([label, program]) => [
  ...(FIELDS.includes('body') ? [[label, program]] : []),
  ...(FIELDS.includes('title') ? [[`${label}/title`, program]] : [])
]), FLOOR];
const results = new Map(runs.map(([label]) => [label, { web: [], window: [], frames: [], missed: 0, loads: [], settled: [] }]));
let place = null;
try {
  await forEachRun(seed, x, rounds, runs, async (remote, label, isFloor) => {
    const shown = await showTypingWindow(remote, x.display, isFloor, place);
    place = shown.place;
    const { id } = shown;
    if (label.endsWith('/title')) await remote.run(placeCaretAtTitleEnd);
    await remote.run(recordKeyFrames);
    const processes = windowAndWebProcesses(remote.app.child.pid);
    results.get(label).settled.push(await waitUntilSettled(processes.web, { checker: !isFloor }));
    const loadAtStart = load();
    const before = [processCpuMs(processes.web), processCpuMs(processes.window)];
    const sent = await typeKeys(x.display, id, keys, KEY_GAP_MS);
    await sleep(TAIL_MS);
    // A write still running at the tail's end is waited for and counted too.
    if (!isFloor) await remote.run(waitForSavesToSettle);
    const after = [processCpuMs(processes.web), processCpuMs(processes.window)];
    const [frames, arrivals] = await remote.evaluate('[window.__keyFrames, window.__keyArrivals]');
    noteKeyRound(results.get(label), { before, after, keys, sent, frames, arrivals, loadAtStart });
  });
} finally {
  x.stop();
  rmSync(seed, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}

console.log(`real window under Xvfb at ${WIDTH} x ${HEIGHT}, a book of ${TYPING_DOCUMENTS} documents, the open one of ${SCENE_WORDS} words; ${rounds} alternating rounds of ${keys} keys, one every ${KEY_GAP_MS} ms, CPU counted to ${TAIL_MS} ms after the last key; load averages now: ${load()}`);
const floor = results.get(FLOOR[0]);
const floorCpu = median(floor.web) + median(floor.window);
const floorFrame = median(floor.frames);
for (const [label, r] of results) {
  const cpu = median(r.web) + median(r.window);
  const frame = median(r.frames);
  console.log(`${label}:`);
  console.log(`  CPU per key (median of the rounds): web process ${ms(median(r.web))} + window process ${ms(median(r.window))} = ${ms(cpu)}${label === FLOOR[0] ? '' : ` (${(cpu / floorCpu).toFixed(2)}x the floor)`}`);
  console.log(`    each round, web + window: ${r.web.map((web, i) => ms(web + r.window[i])).join(' | ')}`);
  // Each round beside the floor's run of the same round, which met the same
  // load: less swayed by the machine's other work than the medians' ratio.
  if (label !== FLOOR[0]) {
    const ratios = r.web.map((web, i) => (web + r.window[i]) / (floor.web[i] + floor.window[i]));
    console.log(`    each round over the floor's run of the round: ${ratios.map((ratio) => `${ratio.toFixed(2)}x`).join(' | ')} (median ${median(ratios).toFixed(2)}x)`);
  }
  console.log(`  key sent -> next frame (median of the rounds' medians): ${ms(frame)}${label === FLOOR[0] ? '' : ` (${(frame / floorFrame).toFixed(2)}x the floor)`}; rounds: ${r.frames.map(ms).join(' | ')}${r.missed ? `; ${r.missed} keys without a frame` : ''}`);
  console.log(`  load averages at each round: ${r.loads.join(' | ')}`);
  console.log(`  settling before the keys: ${r.settled.map((wait) => `${(wait / 1000).toFixed(1)} s`).join(' | ')}`);
}

// Run in the program's page: the caret at the end of the title field.
async function placeCaretAtTitleEnd() {
  const title = document.getElementById('primary-title-input');
  title.focus();
  title.setSelectionRange(title.value.length, title.value.length);
}
