// Corkboard figures of the main page in Chromium, through the page-test
// harness.
//
// Prints:
// - renderCorkboard for a folder of 500 documents, in headless Chromium and
//   in the program's own window: the call itself and from
//   the call to the end of the next frame (a task queued from the frame's
//   callback), the first render and warm renders (median of 15);
// - one card drag over those 500 cards: the page's pointer-move handler
//   (nearest card, side, slot timer) per move, and one slot move (every card
//   that changes place measured, moved and set sliding) with its call to
//   the next frame, alternating between the two ends of the grid so that
//   every card shifts;
// - typing in a card title of a book of 300 documents: the page's work per
//   key (title stored, book saved, binder redrawn) and key press to next
//   frame.
//
// Usage: ZP_BUILD_DIR=build node bench/corkboard.mjs
import { startApp, closeBrowser } from '../tests/page/harness.mjs';
import { DRIVE_OFF, book, record, seedAndRestart } from '../tests/page/page-helpers.mjs';
import { inspectProgram } from '../tests/app/webview-remote.mjs';
import { installFrameTiming } from './frame-timing.mjs';

const WORDS = ['the', 'signal', 'answered', 'before', 'she', 'asked', 'and', 'nobody', 'in', 'office', 'heard', 'it'];
const text = (count, seed) => Array.from({ length: count }, (_, i) => WORDS[(seed + i * 7) % WORDS.length]).join(' ');

function scene(index, words) {
  return { id: `s-${index}`, type: 'scene', title: `Document ${index}`, status: 'To Do',
    synopsis: text(30, index), notes: '', content: `<p>${text(words, index)}.</p>` };
}

function makeBook(folders, perFolder, words) {
  const items = [];
  for (let f = 0; f < folders; f += 1) {
    const children = Array.from({ length: perFolder }, (_, d) => scene(f * perFolder + d + 1, words));
    items.push({ id: `f-${f + 1}`, type: 'folder', title: `Part ${f + 1}`, expanded: true, children });
  }
  return book('book-1', { title: 'Benchmark', modifiedAt: 1, items });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const centile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];
const ms = (value) => `${value.toFixed(1)} ms`;

async function openBook(app, value) {
  await seedAndRestart(app, [['book-1', record(value)]]);
  const page = app.page;
  await page.setViewportSize({ width: 1600, height: 1000 });
  // Saves are answered in the page: the figures are the page's own work.
  await page.evaluate(() => { globalThis.__zeltoTestStubs.save_book = () => null; });
  return page;
}

// The board's figures, run inside the page (headless Chromium or the
// program's own web view): a folder of 500 documents put in memory, the
// board rendered, then a drag driven through the page's own handlers.
async function boardBench({ count }) {
  try {
    // The page's scripts and its start-up must be done before the board is set up.
    for (let wait = 0; wait < 600; wait += 1) {
      const loading = document.getElementById('app-loading');
      if (typeof renderCorkboard === 'function' && loading && loading.style.display === 'none') break;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    const WORDS = ['the', 'signal', 'answered', 'before', 'she', 'asked', 'and', 'nobody', 'in', 'office', 'heard', 'it'];
    const text = (n, seed) => Array.from({ length: n }, (_, i) => WORDS[(seed + i * 7) % WORDS.length]).join(' ');
    const children = Array.from({ length: count }, (_, i) => ({ id: `s-${i + 1}`, type: 'scene', title: `Document ${i + 1}`,
      status: 'To Do', synopsis: text(30, i), notes: '', content: `<p>${text(200, i)}.</p>` }));
    manuscriptData = { title: 'Benchmark', items: [{ id: 'f-1', type: 'folder', title: 'Part 1', expanded: true, children }] };
    ensureRootReferenceSections(manuscriptData);
    renderBinderTree();
    selectItem('s-1');
    switchMainView('editor');
    const nextFrame = globalThis.benchNextFrame;
    const timed = async (work) => {
      const start = performance.now();
      work();
      const call = performance.now() - start;
      return { call, frame: await nextFrame(start) };
    };
    activeView = 'corkboard';
    document.getElementById('view-editor').classList.add('hidden');
    document.getElementById('view-corkboard').classList.remove('hidden');
    const first = await timed(renderCorkboard);
    const warm = [];
    for (let run = 0; run < 15; run += 1) warm.push(await timed(renderCorkboard));

    // A drag begun on the first card's handle and moved past the start distance.
    const grid = document.getElementById('corkboard-grid');
    const handle = grid.querySelector('[data-corkboard-drag-handle]');
    const box = handle.getBoundingClientRect();
    const pointer = (x, y) => ({ pointerId: 1, button: 0, target: handle, clientX: x, clientY: y, preventDefault() {} });
    startCorkboardPointerDrag(handle.closest('.cork-card'), pointer(box.left + 10, box.top + 5));
    handleCorkboardPointerMove(pointer(box.left + 30, box.top + 5));
    const state = corkboardPointerDrag;
    const area = grid.getBoundingClientRect();
    const moves = [];
    for (let i = 0; i < 200; i += 1) {
      const start = performance.now();
      handleCorkboardPointerMove(pointer(area.left + ((i * 37) % area.width), area.top + 10 + ((i * 53) % 900)));
      moves.push(performance.now() - start);
    }
    const slots = [];
    for (let i = 0; i < 20; i += 1) {
      const key = i % 2 === 0 ? `s-${count}:after` : 's-2:before';
      slots.push(await timed(() => moveCorkboardCardToSlot(state, key)));
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    clearCorkboardPointerDrag();
    return { cards: grid.children.length, first, warm, moves, slots };
  } catch (error) {
    return { error: `${error.name}: ${error.message}` };
  }
}

function reportBoard(where, result) {
  if (result.error) {
    console.log(`${where}: failed: ${result.error}`);
    return;
  }
  console.log(`${where}: renderCorkboard, ${result.cards} cards: first call ${ms(result.first.call)}, to next frame ${ms(result.first.frame)}; `
    + `warm call median ${ms(median(result.warm.map((r) => r.call)))}, to next frame median ${ms(median(result.warm.map((r) => r.frame)))}`);
  console.log(`${where}: pointer move during a drag over ${result.cards} cards: median ${ms(median(result.moves))}, p95 ${ms(centile(result.moves, 0.95))}, max ${ms(Math.max(...result.moves))}`);
  console.log(`${where}: one slot move over ${result.cards} cards (all shift): call median ${ms(median(result.slots.map((s) => s.call)))}, `
    + `max ${ms(Math.max(...result.slots.map((s) => s.call)))}; to next frame median ${ms(median(result.slots.map((s) => s.frame)))}`);
}

const app = await startApp({ stubs: DRIVE_OFF });
try {
  // ---- A folder of 500 documents ----
  let page = await openBook(app, makeBook(1, 1, 10));
  await page.evaluate(installFrameTiming);
  reportBoard('headless Chromium', await page.evaluate(boardBench, { count: 500 }));

  // ---- Typing in a card title, 300 documents ----
  page = await openBook(app, makeBook(15, 20, 1000));
  await page.evaluate(() => { selectItem('s-1'); switchMainView('corkboard'); });
  await page.locator('[data-scene-title="s-1"]').click();
  await page.keyboard.press('End');
  await page.evaluate(() => {
    window.__frames = [];
    window.__handler = [];
    window.__parts = { save: [], binder: [] };
    for (const [name, part] of [['saveStateToStorage', 'save'], ['renderBinderTree', 'binder']]) {
      const original = globalThis[name];
      globalThis[name] = (...args) => {
        const start = performance.now();
        const result = original(...args);
        window.__parts[part].push(performance.now() - start);
        return result;
      };
    }
    const field = document.querySelector('[data-scene-title="s-1"]');
    field.addEventListener('input', (event) => {
      event.stopImmediatePropagation();
      const start = performance.now();
      updateSceneTitleFromCard('s-1', field.value);
      window.__handler.push(performance.now() - start);
    }, true);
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
  const KEYS = 120;
  for (let key = 0; key < KEYS; key += 1) {
    await page.keyboard.press(key % 6 === 5 ? 'Space' : 'KeyA');
    await page.waitForFunction((n) => window.__frames.length >= n, key + 1);
  }
  const typing = await page.evaluate(() => ({ frames: window.__frames, handler: window.__handler, parts: window.__parts }));
  console.log(`card title typing, 300 documents (${typing.handler.length} keys): page's work per key median ${ms(median(typing.handler))}, `
    + `p95 ${ms(centile(typing.handler, 0.95))} (book snapshot for the save median ${ms(median(typing.parts.save))}, binder redrawn median ${ms(median(typing.parts.binder))}); `
    + `key press to next frame median ${ms(median(typing.frames))}, p95 ${ms(centile(typing.frames, 0.95))}`);
  if (app.errors.length) console.log('page errors:', app.errors);
} finally {
  await app.stop();
  await closeBrowser();
}

// ---- The same board in the shipping program's own window ----
const program = await inspectProgram();
try {
  await program.run(installFrameTiming);
  reportBoard('program window', await program.run(boardBench, { count: 500 }));
} finally {
  await program.stop();
}
