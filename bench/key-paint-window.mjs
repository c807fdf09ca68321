// What a key draws, in the shipping program's real window under Xvfb at
// 1600 x 1000: a book of 300 documents, the open one of 50,000 words, keys
// sent through the X server at a typist's pace into the document's body and,
// as "label/title", into its title field, beside the engine's floor (the
// program's own shell showing the same paragraphs in a bare editable element,
// see window-typing.mjs), run alternately in each round.
//
// The web engine's timeline (through its inspector) records every area the
// page paints from the first key to a tail after the last one long enough
// for the write the keys cause. Per build and round: the area painted per
// key, and the paints that covered more than a quarter of the window. Prints
// the medians over the rounds, the ratios to the floor and the load averages.
//
// Usage: [ZP_KEY_GAP_MS=150] [ZP_SCENE_WORDS=50000] node bench/key-paint-window.mjs [rounds] [keys a round] [label=program ...]
//   (default: the current build, build/host/zelto-pennet)
import { rmSync } from 'node:fs';
import { startDisplay, sleep } from '../tests/app/display.mjs';
import { TYPING_DOCUMENTS } from './library-fixture.mjs';
import { FLOOR, WINDOW_HEIGHT as HEIGHT, WINDOW_WIDTH as WIDTH, forEachRun, typeKeys, median, load, programsFromArguments, seedTypingBook, showTypingWindow } from './window-typing.mjs';

const rounds = Number(process.argv[2] || 3);
const keys = Number(process.argv[3] || 30);
const programs = programsFromArguments(4);
const KEY_GAP_MS = Number(process.env.ZP_KEY_GAP_MS || 150);
const SCENE_WORDS = Number(process.env.ZP_SCENE_WORDS || 50000);
const TAIL_MS = 2500;
const LARGE = (WIDTH * HEIGHT) / 4;

// The painted areas (in pixels) in a timeline record and the records inside it.
function paintedAreas(record, areas = []) {
  const clip = record.type === 'Paint' && record.data && record.data.clip;
  // A clip is a quad: x1, y1, x2, y2, x3, y3, x4, y4.
  if (Array.isArray(clip)) areas.push((clip[2] - clip[0]) * (clip[5] - clip[1]));
  for (const child of record.children || []) paintedAreas(child, areas);
  return areas;
}

const seed = await seedTypingBook('zp-bench-key-paint-', SCENE_WORDS);
const x = await startDisplay();
const runs = [...programs.flatMap(([label, program]) => [[label, program], [`${label}/title`, program]]), FLOOR];
const results = new Map(runs.map(([label]) => [label, { perKey: [], large: [], loads: [] }]));
let place = null;
try {
  await forEachRun(seed, x, rounds, runs, async (remote, label, isFloor) => {
    const shown = await showTypingWindow(remote, x.display, isFloor, place);
    place = shown.place;
    const { id } = shown;
    if (label.endsWith('/title')) {
      await remote.evaluate(`(() => { const t = document.getElementById('primary-title-input'); t.focus(); t.setSelectionRange(t.value.length, t.value.length); return 0; })()`);
    }
    await sleep(1000);
    const areas = [];
    const stopHearing = remote.onEvent((event) => {
      if (event.method === 'Timeline.eventRecorded') paintedAreas(event.params.record, areas);
    });
    await remote.command('Timeline.enable');
    await remote.command('Timeline.start');
    const loadAtStart = load();
    await typeKeys(x.display, id, keys, KEY_GAP_MS);
    await sleep(TAIL_MS);
    await remote.command('Timeline.stop');
    // The records of the last moments come after the stop's answer.
    await sleep(500);
    stopHearing();
    const result = results.get(label);
    result.perKey.push(areas.reduce((sum, area) => sum + area, 0) / keys);
    result.large.push(areas.filter((area) => area > LARGE).length);
    result.loads.push(loadAtStart);
  });
} finally {
  x.stop();
  rmSync(seed, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}

const kpx = (value) => `${(value / 1000).toFixed(1)} kpx`;
console.log(`real window under Xvfb at ${WIDTH} x ${HEIGHT}, a book of ${TYPING_DOCUMENTS} documents, the open one of ${SCENE_WORDS} words; ${rounds} alternating rounds of ${keys} keys, one every ${KEY_GAP_MS} ms, paints recorded to ${TAIL_MS} ms after the last key; load averages now: ${load()}`);
const floor = median(results.get(FLOOR[0]).perKey);
for (const [label, r] of results) {
  console.log(`${label}:`);
  console.log(`  area painted per key (median of the rounds): ${kpx(median(r.perKey))}${label === FLOOR[0] ? '' : ` (${(median(r.perKey) / floor).toFixed(2)}x the floor)`}; rounds: ${r.perKey.map(kpx).join(' | ')}`);
  console.log(`  paints over a quarter of the window, each round: ${r.large.join(' | ')}`);
  console.log(`  load averages at each round: ${r.loads.join(' | ')}`);
}
