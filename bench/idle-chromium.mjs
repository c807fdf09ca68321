// What the page costs while the author reads, in headless Chromium through
// the page-test harness: the main page at 1600 x 1000 with a document of a
// 300-document book open, the caret at the end of its body and nothing typed,
// beside the engine's floor measured in the same run: a bare page of the same
// browser showing the same paragraphs in a focused editable element set like
// the editor's body (as the window's floor, see window-typing.mjs).
//
// Per round, the page and the floor alternate, each alone in the browser (the
// other closed): once it has settled, the CPU time (user and system, from
// /proc) of every browser process (the browser, its page, drawing and
// network processes) per second over a quiet span. Prints the medians over
// the rounds, the ratio to the floor and the load averages.
//
// Usage: [ZP_SCENE_WORDS=3000] [ZP_IDLE_MS=20000] [ZP_SETTLE_MS=40000] ZP_BUILD_DIR=build node bench/idle-chromium.mjs [rounds]
import { startApp, closeBrowser } from '../tests/page/harness.mjs';
import { DRIVE_OFF } from '../tests/page/page-helpers.mjs';
import { sleep } from '../tests/app/display.mjs';
import { TYPING_DOCUMENTS } from './library-fixture.mjs';
import { median, load, ms } from './window-typing.mjs';
import { VIEWPORT, processesCpuMs, forEachSceneRound, showFloorScene } from './chromium-scene.mjs';

const rounds = Number(process.argv[2] || 3);
const SCENE_WORDS = Number(process.env.ZP_SCENE_WORDS || 3000);
const IDLE_MS = Number(process.env.ZP_IDLE_MS || 20000);
// The writing checker's worker ends 30 s after its last check.
const SETTLE_MS = Number(process.env.ZP_SETTLE_MS || 40000);

// CPU per second of every browser process over the idle span.
async function idleCpuPerSecond() {
  const before = processesCpuMs();
  const started = performance.now();
  await sleep(IDLE_MS);
  return (processesCpuMs() - before) / ((performance.now() - started) / 1000);
}

const app = await startApp({ stubs: DRIVE_OFF });
const results = { page: [], floor: [], loads: [] };
try {
  await forEachSceneRound(app, SCENE_WORDS, rounds, async ({ page, place, context }) => {
    await sleep(SETTLE_MS);
    results.page.push(await idleCpuPerSecond());
    await page.close({ runBeforeUnload: false });

    const floor = await showFloorScene(context, place);
    await sleep(SETTLE_MS);
    results.floor.push(await idleCpuPerSecond());
    await floor.close();
    results.loads.push(load());
  });
} finally {
  await app.stop();
  await closeBrowser();
}

const [page, floor] = [median(results.page), median(results.floor)];
console.log(`headless Chromium at ${VIEWPORT.width} x ${VIEWPORT.height}, a book of ${TYPING_DOCUMENTS} documents, the open one of ${SCENE_WORDS} words; ${rounds} alternating rounds, CPU of the browser's processes counted over ${IDLE_MS} ms after ${SETTLE_MS} ms settling`);
console.log(`  the page: ${ms(page)} per second (each round: ${results.page.map(ms).join(' | ')})`);
console.log(`  the floor: ${ms(floor)} per second (each round: ${results.floor.map(ms).join(' | ')})`);
console.log(`  the page against the floor: ${(page / floor).toFixed(2)}x`);
console.log(`  load averages at each round: ${results.loads.join(' | ')}`);
