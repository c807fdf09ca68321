// The cost of a key in the body of a long document, in headless Chromium
// through the page-test harness, beside the engine's floor measured in the
// same run: the main page at 1600 x 1000 with a book of 300 documents open,
// the open one of 50,000 words, the caret at its end; the floor is a bare
// page of the same browser showing the same paragraphs in a focused editable
// element set like the editor's body (as the window's floor, see
// window-typing.mjs).
//
// Per round, the page and the floor alternate, each alone in the browser (the
// other closed). Once it has settled (waitUntilSettled; the page's writing
// checker rested too), keys go in at a typist's pace through the browser's
// input (trusted key events), and the CPU time (user and system, from /proc)
// of every browser process (the browser, its page, drawing and network
// processes; the test host's, which stores the writes, apart) is counted from the first key to a tail after the last one long
// enough for the autosave the keys cause (the floor gets the same tail).
// The page's writes (the changes since the last write, which are small) go
// to the test host as the program's go to its host: as a message from the
// page to the process that drives the browser (a binding of its DevTools
// channel), which this process hands on to the test host and answers. A
// request through the browser's network stack (ZP_WRITE_CHANNEL=http, the
// page tests' way) costs the browser's processes about 10 ms a write of URL
// loading the program's message channel does not have; the binding, about 2.
// The harness does not watch the page's requests here: watching stops each
// write in the browser until this process lets it go on, which cost the
// browser's processes 1 to 1.5 ms a key that the program does not have.
// Also prints the time from each key sent to the end of its next frame.
// Prints the medians over the rounds, each round's ratio to the floor's run
// of the same round, and the load averages.
//
// Usage: [ZP_SCENE_WORDS=50000] [ZP_KEY_GAP_MS=150] [ZP_WRITE_CHANNEL=http] ZP_BUILD_DIR=build node bench/editor-typing-cpu-chromium.mjs [rounds] [keys a round]
import { startApp, closeBrowser } from '../tests/page/harness.mjs';
import { DRIVE_OFF, forwardToHost } from '../tests/page/page-helpers.mjs';
import { sleep } from '../tests/app/display.mjs';
import { TYPING_DOCUMENTS } from './library-fixture.mjs';
import { recordKeyFrames, keyTimings, waitForSavesToSettle, waitUntilSettled, median, load, ms } from './window-typing.mjs';
import { VIEWPORT, processesCpuMs, forEachSceneRound, showFloorScene } from './chromium-scene.mjs';

const rounds = Number(process.argv[2] || 5);
const keys = Number(process.argv[3] || 60);
const SCENE_WORDS = Number(process.env.ZP_SCENE_WORDS || 50000);
const KEY_GAP_MS = Number(process.env.ZP_KEY_GAP_MS || 150);
// The autosave's wait (half a second after the last key) and its write.
const TAIL_MS = 2500;

const browserCpuMs = () => processesCpuMs();
const hostCpuMs = () => processesCpuMs(/^zp-test-host/);

// Keys through the browser's input, one every KEY_GAP_MS: a word of five
// letters, then a space. Answers the times they were sent.
async function typeKeys(page) {
  const sent = [];
  for (let key = 0; key < keys; key += 1) {
    sent.push(Date.now());
    await page.keyboard.press(key % 6 === 5 ? 'Space' : 'KeyA');
    const wait = sent[key] + KEY_GAP_MS - Date.now();
    if (wait > 0) await sleep(wait);
  }
  return sent;
}

// One measured run in `page`: settled, keys, tail; `settle` is what the
// page must wait for first. The app's page (not the floor's) is also waited
// for until its writes have ended.
async function measure(page, result, settle) {
  await page.evaluate(recordKeyFrames);
  result.settled.push(await settle());
  const loadAtStart = load();
  const [before, hostBefore] = [browserCpuMs(), hostCpuMs()];
  const sent = await typeKeys(page);
  await sleep(TAIL_MS);
  if (result === results.page) await page.evaluate(waitForSavesToSettle);
  result.cpu.push((browserCpuMs() - before) / keys);
  result.host.push((hostCpuMs() - hostBefore) / keys);
  const [frames, arrivals] = await page.evaluate(() => [window.__keyFrames, window.__keyArrivals]);
  const timings = keyTimings(sent, frames, arrivals);
  result.frames.push(median(timings.frames));
  result.missed += timings.missed;
  result.loads.push(loadAtStart);
}

const WRITE_CHANNEL = process.env.ZP_WRITE_CHANNEL === 'http' ? 'http' : 'message';
const HOST_MESSAGE = '__zpHostMessage';

// The page's writes of the changes alone, counted, through WRITE_CHANNEL.
const COUNTED_EDITS_WRITE = `(args) => {
  window.__saveCalls = (window.__saveCalls ?? 0) + 1;
  return (${WRITE_CHANNEL === 'http' ? forwardToHost('save_book_edits') : `(args) => window.${HOST_MESSAGE}(JSON.stringify({ kind: 'invoke', command: 'save_book_edits', args }))
    .then((reply) => JSON.parse(reply)).then((answer) => answer.ok ? answer.value : Promise.reject(answer.error))`})(args);
}`;

const app = await startApp({ stubs: { ...DRIVE_OFF, save_book_edits: COUNTED_EDITS_WRITE }, watchOutside: false });
// The message's way on to the test host, and its reply.
if (WRITE_CHANNEL === 'message') {
  await app.page.context().exposeBinding(HOST_MESSAGE, (source, body) => fetch(`${app.origin}/__bridge`, { method: 'POST', body }).then((reply) => reply.text()));
}
const newResult = () => ({ cpu: [], host: [], frames: [], missed: 0, loads: [], settled: [], saves: [] });
const results = { page: newResult(), floor: newResult() };
try {
  await forEachSceneRound(app, SCENE_WORDS, rounds, async ({ page, place, context }) => {
    await measure(page, results.page, () => waitUntilSettled(browserCpuMs, { checker: true }));
    results.page.saves.push(await page.evaluate(() => window.__saveCalls ?? 0));
    await page.close({ runBeforeUnload: false });

    const floor = await showFloorScene(context, place);
    await measure(floor, results.floor, () => waitUntilSettled(browserCpuMs));
    await floor.close();
  });
} finally {
  await app.stop();
  await closeBrowser();
}

console.log(`headless Chromium at ${VIEWPORT.width} x ${VIEWPORT.height}, a book of ${TYPING_DOCUMENTS} documents, the open one of ${SCENE_WORDS} words; ${rounds} alternating rounds of ${keys} keys, one every ${KEY_GAP_MS} ms, CPU of the browser's processes counted to ${TAIL_MS} ms after the last key, writes sent ${WRITE_CHANNEL === 'http' ? 'over HTTP' : 'as messages'}; load averages now: ${load()}`);
const { page, floor } = results;
const [pageCpu, floorCpu] = [median(page.cpu), median(floor.cpu)];
const ratios = page.cpu.map((cpu, i) => cpu / floor.cpu[i]);
console.log(`the page: ${ms(pageCpu)} per key (${(pageCpu / floorCpu).toFixed(2)}x the floor); rounds: ${page.cpu.map(ms).join(' | ')}`);
console.log(`  each round over the floor's run of the round: ${ratios.map((ratio) => `${ratio.toFixed(2)}x`).join(' | ')} (median ${median(ratios).toFixed(2)}x)`);
console.log(`  key sent -> next frame: ${ms(median(page.frames))} (${(median(page.frames) / median(floor.frames)).toFixed(2)}x the floor); rounds: ${page.frames.map(ms).join(' | ')}${page.missed ? `; ${page.missed} keys without a frame` : ''}`);
console.log(`  the test host meanwhile (the writes; not counted above): ${ms(median(page.host))} per key`);
console.log(`  saves a round: ${page.saves.join(' | ')}; settling before the keys: ${page.settled.map((wait) => `${(wait / 1000).toFixed(1)} s`).join(' | ')}`);
console.log(`the floor: ${ms(floorCpu)} per key; rounds: ${floor.cpu.map(ms).join(' | ')}`);
console.log(`  key sent -> next frame: ${ms(median(floor.frames))}; rounds: ${floor.frames.map(ms).join(' | ')}${floor.missed ? `; ${floor.missed} keys without a frame` : ''}`);
console.log(`  settling before the keys: ${floor.settled.map((wait) => `${(wait / 1000).toFixed(1)} s`).join(' | ')}`);
console.log(`load averages at each round (page | floor): ${page.loads.map((l, i) => `${l} | ${floor.loads[i]}`).join(' ; ')}`);
