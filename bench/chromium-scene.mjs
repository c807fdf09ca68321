// What the Chromium benches beside a floor share: the typing book's long
// document open in the main page with the caret at its end, the same
// paragraphs in the browser's bare editable page (the floor, set as the
// window benches set theirs, see window-typing.mjs), and the CPU time of the
// browser's processes.
import { seedAndRestart, waitForStartup } from '../tests/page/page-helpers.mjs';
import { placeCaretAtDocumentEnd, typingBookRecord } from './library-fixture.mjs';
import { readEditorPlace, showBarePage, processTree, processCpuMs, noteCheckerReady } from './window-typing.mjs';

export const VIEWPORT = { width: 1600, height: 1000 };

// The CPU time (ms) of the processes below this one whose name matches,
// those that ended meanwhile left out: by default every browser process
// (the browser, its page, drawing and network processes).
export const processesCpuMs = (pattern = /chrom/i) => processTree(process.pid).filter(([, name]) => pattern.test(name))
  .reduce((sum, [pid]) => { try { return sum + processCpuMs(pid); } catch { return sum; } }, 0);

// The app's page (opened again after the first round, as a restart would)
// with the writing checker loaded, the book's first document open and the
// caret at its end; answers the page and the editor's place for the floor.
export async function showTypingScene(app, round) {
  if (round > 0) {
    await app.restart();
    await waitForStartup(app.page);
  }
  const page = app.page;
  await page.setViewportSize(VIEWPORT);
  await page.evaluate(() => (window.harperGrammarReady || Promise.resolve()).then(() => null, () => null));
  noteCheckerReady();
  await page.evaluate(async () => {
    await openBook('book-1');
    selectItem('s-1');
  });
  await page.evaluate(placeCaretAtDocumentEnd);
  return { page, place: await page.evaluate(readEditorPlace) };
}

// A new page of the browser's context showing the floor: the paragraphs of
// `place` in a bare editable element set like the editor's body.
export async function showFloorScene(context, place) {
  const floor = await context.newPage();
  await floor.setViewportSize(VIEWPORT);
  const { html, ...rest } = place;
  await floor.evaluate((h) => { globalThis.__barePageHtml = h; }, html);
  await floor.evaluate(showBarePage, rest);
  return floor;
}

// Stores the typing book with its open document of `words` words, then
// for each of `rounds` rounds shows the scene (showTypingScene) and calls
// run({ page, place, context, round }).
export async function forEachSceneRound(app, words, rounds, run) {
  const [, text] = typingBookRecord(words);
  await seedAndRestart(app, [['book-1', text]]);
  const context = app.page.context();
  for (let round = 0; round < rounds; round += 1) {
    await run({ ...await showTypingScene(app, round), context, round });
  }
}
