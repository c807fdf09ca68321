// Writing-check figures of the main page in Chromium, through the page-test
// harness, with the real checker from the page set: a document of 10,000
// words (then 50,000) in which about one word in nine is misspelt.
//
// Prints, for each size:
// - checker load: from the worker's creation to the checker being ready, and
//   the long tasks (50 ms or more) on the page thread meanwhile;
// - lint time of 1,000 and of the whole document's words (the request to the
//   worker and its answer);
// - from the button press to the last mark: total, the marking's share, the
//   number of marks, and the long tasks on the page thread;
// - key press to next frame (median, p95) while a check runs in the worker,
//   and while the marks are shown.
//
// Usage: ZP_BUILD_DIR=build node bench/writing-check.mjs [words...]
import { startApp, closeBrowser } from '../tests/page/harness.mjs';
import { DRIVE_OFF, book, record, seedAndRestart } from '../tests/page/page-helpers.mjs';

const SIZES = process.argv.slice(2).map(Number).filter(Boolean);
const WORDS = ['the', 'signal', 'answered', 'before', 'she', 'asked', 'and', 'nobody', 'in', 'office', 'heard', 'it',
  'recieved', 'tomorow', 'teh', 'becuase'];

// Paragraphs of ten sentences of ten words; a misspelt word comes round once
// in nine words. (The checker reports only a sentence's length in very long
// sentences, so they are kept short.)
function documentHtml(words) {
  const paragraphs = [];
  for (let done = 0; done < words; done += 100) {
    const sentences = [];
    for (let start = done; start < Math.min(done + 100, words); start += 10) {
      const text = Array.from({ length: Math.min(10, words - start) }, (_, i) => {
        const n = start + i;
        return n % 9 === 3 ? WORDS[12 + (n % 4)] : WORDS[(n * 5) % 12];
      }).join(' ');
      sentences.push(`${text[0].toUpperCase()}${text.slice(1)}.`);
    }
    paragraphs.push(`<p>${sentences.join(' ')}</p>`);
  }
  return paragraphs.join('');
}

// Counts long tasks from the page's start and notes when the checker's
// worker is created.
const OBSERVE = `
  window.__longTasks = [];
  new PerformanceObserver((list) => list.getEntries().forEach((entry) => window.__longTasks.push({ start: entry.startTime, duration: entry.duration })))
    .observe({ type: 'longtask', buffered: true });
  const PageWorker = window.Worker;
  window.Worker = function (...args) { window.__workerAt = performance.now(); return new PageWorker(...args); };`;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? NaN;
const centile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))] ?? NaN;
const ms = (value) => `${value.toFixed(1)} ms`;
const longest = (tasks) => (tasks.length ? ` (longest ${ms(Math.max(...tasks.map((t) => t.duration)))})` : '');

// Presses keys at the end of the document, one frame measured per key.
async function keyToFrame(page, keys) {
  await page.evaluate(() => {
    const editor = document.getElementById('primary-editor');
    editor.focus();
    getSelection().selectAllChildren(editor.lastElementChild);
    getSelection().collapseToEnd();
    window.__frames = [];
    window.__frameListener ??= document.addEventListener('keydown', (event) => {
      const pressed = event.timeStamp;
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
          window.__frames.push({ at: performance.now(), value: performance.now() - pressed });
          channel.port1.close();
        };
        channel.port2.postMessage(null);
      });
    }, true) ?? true;
  });
  for (let key = 0; key < keys; key += 1) {
    await page.keyboard.press(key % 6 === 5 ? 'Space' : 'KeyA');
    await page.waitForFunction((n) => window.__frames.length >= n, key + 1);
  }
  return page.evaluate(() => window.__frames);
}
const values = (frames) => frames.map((frame) => frame.value);

async function measure(words) {
  const app = await startApp({ stubs: DRIVE_OFF, initScript: OBSERVE });
  try {
    const items = [{ id: 'f-1', type: 'folder', title: 'Part', expanded: true, children: [
      { id: 's-1', type: 'scene', title: 'Long', content: documentHtml(words) },
      { id: 's-2', type: 'scene', title: 'Short', content: documentHtml(1000) }] }];
    await seedAndRestart(app, [['book-1', record(book('book-1', { title: 'Bench', modifiedAt: 1, items }))]]);
    const page = app.page;
    await page.evaluate(() => { switchMainView('editor'); selectItem('s-1'); });
    await page.waitForFunction(() => Boolean(window.harperGrammarReady), null, { timeout: 30000 });
    const load = await page.evaluate(async () => {
      await window.harperGrammarReady;
      const readyAt = performance.now();
      return { time: readyAt - window.__workerAt, tasks: window.__longTasks.filter((t) => t.start + t.duration >= window.__workerAt && t.start <= readyAt) };
    });
    console.log(`${words} words: checker load ${ms(load.time)}; long tasks meanwhile: ${load.tasks.length}${longest(load.tasks)}`);

    const lint = await page.evaluate(async () => {
      const checker = await window.harperGrammarReady;
      const text = (id) => { selectItem(id); return collectWritingCheckText(getPrimaryEditor()).text; };
      const short = text('s-2');
      const long = text('s-1');
      const time = async (value) => { const start = performance.now(); const lints = await checker.lint(value, { language: 'plaintext' }); return { time: performance.now() - start, count: lints.length }; };
      await time(short);
      return { short: await time(short), long: await time(long) };
    });
    console.log(`  lint: 1000 words ${ms(lint.short.time)} (${lint.short.count} issues); ${words} words ${ms(lint.long.time)} (${lint.long.count} issues)`);

    const plain = values(await keyToFrame(page, 60));
    const plainSave = await page.evaluate(() => { const start = performance.now(); for (let i = 0; i < 20; i += 1) getCleanEditorHtml(getPrimaryEditor()); return (performance.now() - start) / 20; });
    console.log(`  key press to next frame before any check: median ${ms(median(plain))}, p95 ${ms(centile(plain, 0.95))}; stored form of the body ${ms(plainSave)}`);

    const check = await page.evaluate(async () => {
      const marking = [];
      const mark = highlightWritingIssues;
      highlightWritingIssues = async (...args) => { const start = performance.now(); const placed = await mark(...args); marking.push(performance.now() - start); return placed; };
      const start = performance.now();
      await checkWritingWithHarper();
      const end = performance.now();
      highlightWritingIssues = mark;
      return { total: end - start, marking: marking[0], marks: getWritingIssueMarks().length,
        tasks: window.__longTasks.filter((t) => t.start + t.duration >= start && t.start <= end) };
    });
    console.log(`  button press to last mark ${ms(check.total)} (marking ${ms(check.marking)}, ${check.marks} marks); long tasks: ${check.tasks.length}${longest(check.tasks)}`);

    const markedSave = await page.evaluate(() => { const start = performance.now(); for (let i = 0; i < 20; i += 1) getCleanEditorHtml(getPrimaryEditor()); return (performance.now() - start) / 20; });
    const shown = values(await keyToFrame(page, 60));
    console.log(`  key press to next frame while marks are shown: median ${ms(median(shown))}, p95 ${ms(centile(shown, 0.95))}; stored form of the body ${ms(markedSave)}`);

    // A check under way in the worker while the author types (its result is
    // then dropped, as the text changed): the keys whose frame came before
    // the check ended.
    await page.evaluate(() => { window.__checkDone = Infinity; checkWritingWithHarper().then(() => { window.__checkDone = performance.now(); }); });
    const frames = await keyToFrame(page, 40);
    await page.waitForFunction(() => window.__checkDone !== Infinity, null, { timeout: 120000 });
    const doneAt = await page.evaluate(() => window.__checkDone);
    const during = values(frames.filter((frame) => frame.at <= doneAt));
    console.log(`  key press to next frame while a check runs (${during.length} keys): median ${ms(median(during))}, p95 ${ms(centile(during, 0.95))}`);
    if (app.errors.length) console.log('  page errors:', app.errors);
  } finally {
    await app.stop();
  }
}

try {
  for (const words of SIZES.length ? SIZES : [10000, 50000]) await measure(words);
} finally {
  await closeBrowser();
}
