// What the program costs while the author reads: the shipping program's real
// window under Xvfb at 1600 x 1000 with a document of a 300-document book
// open, the caret in its body and nothing typed, beside the engine's floor
// measured in the same run: the program's own shell showing the same
// paragraphs in a bare editable element, focused (see window-typing.mjs).
//
// Per build and floor, alternating in each round: once the page has settled
// (the writing checker loaded and a few seconds passed), the CPU time (user
// and system, from /proc) the window's process and its web process use per
// second over a quiet span. Prints the medians over the rounds, the ratios to
// the floor and the load averages.
//
// Usage: [ZP_SCENE_WORDS=3000] [ZP_IDLE_MS=10000] [ZP_SETTLE_MS=4000] node bench/idle-window.mjs [rounds] [label=program ...]
//   (default: the current build, build/host/zelto-pennet)
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { startDisplay, sleep } from '../tests/app/display.mjs';
import { TYPING_DOCUMENTS } from './library-fixture.mjs';
import { FLOOR, WINDOW_HEIGHT as HEIGHT, WINDOW_WIDTH as WIDTH, forEachRun, windowAndWebProcesses, processCpuMs, median, load, ms, programsFromArguments, seedTypingBook, showTypingWindow } from './window-typing.mjs';

const rounds = Number(process.argv[2] || 5);
const programs = programsFromArguments(3);
const SCENE_WORDS = Number(process.env.ZP_SCENE_WORDS || 3000);
const IDLE_MS = Number(process.env.ZP_IDLE_MS || 10000);
const SETTLE_MS = Number(process.env.ZP_SETTLE_MS || 4000);

const seed = await seedTypingBook('zp-bench-idle-', SCENE_WORDS);

const x = await startDisplay();
const runs = [...programs, FLOOR];
const results = new Map(runs.map(([label]) => [label, { web: [], window: [], loads: [] }]));
let place = null;
try {
  await forEachRun(seed, x, rounds, runs, async (remote, label, isFloor) => {
    place = (await showTypingWindow(remote, x.display, isFloor, place)).place;
    await sleep(SETTLE_MS);
    const processes = windowAndWebProcesses(remote.app.child.pid);
    const before = [processCpuMs(processes.web), processCpuMs(processes.window)];
    const started = performance.now();
    await sleep(IDLE_MS);
    const seconds = (performance.now() - started) / 1000;
    const after = [processCpuMs(processes.web), processCpuMs(processes.window)];
    const result = results.get(label);
    result.web.push((after[0] - before[0]) / seconds);
    result.window.push((after[1] - before[1]) / seconds);
    result.loads.push(load());
  });
} finally {
  x.stop();
  rmSync(seed, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}

console.log(`real window under Xvfb at ${WIDTH} x ${HEIGHT}, a book of ${TYPING_DOCUMENTS} documents, the open one of ${SCENE_WORDS} words; ${rounds} alternating rounds, CPU counted over ${IDLE_MS} ms after ${SETTLE_MS} ms settling; load averages now: ${load()}`);
const floor = results.get(FLOOR[0]);
const floorCpu = median(floor.web) + median(floor.window);
for (const [label, r] of results) {
  const cpu = median(r.web) + median(r.window);
  console.log(`${label}:`);
  console.log(`  CPU per second at idle (median of the rounds): web process ${ms(median(r.web))} + window process ${ms(median(r.window))} = ${ms(cpu)}${label === FLOOR[0] ? '' : ` (${(cpu / floorCpu).toFixed(2)}x the floor; web process alone ${(median(r.web) / median(floor.web)).toFixed(2)}x)`}`);
  console.log(`    each round, web + window: ${r.web.map((web, i) => ms(web + r.window[i])).join(' | ')}`);
  console.log(`  load averages at each round: ${r.loads.join(' | ')}`);
}
