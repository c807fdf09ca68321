// Typing figures of the main page in Chromium, through the page-test harness:
// a book of 300 documents, one of them of 50,000 words, stored through the
// test host and open in the editor.
//
// Prints:
// - key press to next frame: from the key event's time stamp to the end of
//   the first frame after it (a task queued from the frame's callback), over
//   many keys typed at the end of the long document; median and 95th centile;
// - the page's own input handler (content stored, counts, autosave
//   scheduled) for the same keys;
// - the autosave snapshot: the time saveStateToStorage holds the script
//   thread, and the time from its call to the save_book command call;
// - the word total after a write when the long document must be parsed
//   again (typing in the editor records its count, so no parse then);
// - long tasks (50 ms or more) seen while typing through several autosaves.
//
// Usage: ZP_BUILD_DIR=build node bench/editor-typing.mjs [keys] [words of the long document]
import { startApp, closeBrowser } from '../tests/page/harness.mjs';
import { DRIVE_OFF, seedAndRestart } from '../tests/page/page-helpers.mjs';
import { typingBookRecord, TYPING_DOCUMENTS, placeCaretAtDocumentEnd } from './library-fixture.mjs';

const KEYS = Number(process.argv[2] || 300);
const LONG_WORDS = Number(process.argv[3] || 50000);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const centile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];
const ms = (value) => `${value.toFixed(1)} ms`;

const app = await startApp({ stubs: DRIVE_OFF });
try {
  const [, text] = typingBookRecord(LONG_WORDS);
  await seedAndRestart(app, [['book-1', text]]);
  const page = app.page;
  await page.evaluate(() => { switchMainView('editor'); selectItem('s-1'); });
  const words = await page.evaluate(() => document.getElementById('editor-word-count').textContent);
  console.log(`book record ${(text.length / 1048576).toFixed(2)} MiB, ${TYPING_DOCUMENTS} documents; open document: ${words}`);

  // From here save_book is answered in the page: the harness carries a
  // command over HTTP, and posting a 2 MiB body that way holds Chromium's
  // script thread for hundreds of milliseconds, which the program's own
  // message channel does not. The figures are then the page's own work.
  await page.evaluate(() => {
    globalThis.__zeltoTestStubs.save_book = () => { window.__commandAt = performance.now(); window.__saveCalls = (window.__saveCalls ?? 0) + 1; return null; };
  });

  // Caret at the end of the long document.
  await page.evaluate(placeCaretAtDocumentEnd);
  await page.evaluate(() => {
    const editor = document.getElementById('primary-editor');
    window.__frames = [];
    window.__handler = [];
    const handle = onEditorContentChange;
    editor.oninput = () => {
      const start = performance.now();
      handle();
      window.__handler.push(performance.now() - start);
    };
    window.__longTasks = [];
    new PerformanceObserver((list) => list.getEntries().forEach((entry) => window.__longTasks.push(entry.duration)))
      .observe({ type: 'longtask' });
    document.addEventListener('keydown', (event) => {
      const pressed = event.timeStamp;
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
          window.__frames.push(performance.now() - pressed);
          channel.port1.close();
        };
        channel.port2.postMessage(null);
      });
    }, true);
  });

  // Typing, one key per frame measurement; a pause of 600 ms every 60 keys
  // lets the autosave write through the real host while the next burst runs.
  for (let key = 0; key < KEYS; key += 1) {
    await page.keyboard.press(key % 6 === 5 ? 'Space' : 'KeyA');
    await page.waitForFunction((n) => window.__frames.length >= n, key + 1);
    if (key % 60 === 59) await page.waitForTimeout(600);
  }
  const frames = await page.evaluate(() => window.__frames);
  const longTasks = await page.evaluate(() => window.__longTasks);
  const handler = await page.evaluate(() => window.__handler);
  const saves = await page.evaluate(() => window.__saveCalls ?? 0);

  // The snapshot: the synchronous part of saveStateToStorage, and its call to
  // the save_book command call (the command answered at once by a stub).
  const snapshot = await page.evaluate(async () => {
    const blocking = [];
    const toCommand = [];
    const recount = [];
    for (let run = 0; run < 15; run += 1) {
      findItemById('s-1').content += '<p>more</p>';
      const start = performance.now();
      const saved = saveStateToStorage();
      blocking.push(performance.now() - start);
      await saved;
      toCommand.push(window.__commandAt - start);
      binderWordCountCache.delete('s-1');
      const countStart = performance.now();
      calculateTotalWords();
      recount.push(performance.now() - countStart);
    }
    return { blocking, toCommand, recount };
  });

  console.log(`key press to next frame (${frames.length} keys): median ${ms(median(frames))}, p95 ${ms(centile(frames, 0.95))}, max ${ms(Math.max(...frames))}`);
  console.log(`input handler: median ${ms(median(handler))}, p95 ${ms(centile(handler, 0.95))}`);
  console.log(`autosave snapshot: saveStateToStorage holds the script thread median ${ms(median(snapshot.blocking))}; call to save_book command median ${ms(median(snapshot.toCommand))}`);
  console.log(`word total after a write (long document changed): median ${ms(median(snapshot.recount))}`);
  console.log(`long tasks while typing through ${saves} saves: ${longTasks.length}${longTasks.length ? ` (longest ${ms(Math.max(...longTasks))})` : ''}`);
  if (app.errors.length) console.log('page errors:', app.errors);
} finally {
  await app.stop();
  await closeBrowser();
}
