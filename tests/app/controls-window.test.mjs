// Controls in the real window, with the real pointer and keys: every kind of
// tooltip shows whole, inside the window and on top; the split screen and
// focus mode add no sideways scrolling; a styled list is operated by keys
// alone and its choice is stored; a press on a card's handle selects it; a
// binder row 50 levels deep can be read and clicked in the narrowest binder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { isDeepStrictEqual } from 'node:util';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { withTestHost, pointer, waitUntil, findWindow } from './display.mjs';
import { inspectProgram } from './webview-remote.mjs';

const LONG_BOOK_TITLE = 'The Remarkably Long Title of a Book That Cannot Fit in Its Binder';
const LONG_FOLDER_TITLE = 'Part One, in Which Everything Begins and Nothing Ends Quite as Planned';
const DEPTH = 50;

const scene = (id, title) => ({ id, type: 'scene', title, status: 'To Do', synopsis: '', notes: '', content: `<p>${title}</p>` });

// Folders nested DEPTH - 1 deep, with a document in the deepest: its row is
// at level DEPTH.
function deepChain() {
  let node = scene('deep', 'Deepest');
  for (let level = DEPTH - 1; level >= 1; level -= 1) {
    node = { id: `d-${level}`, type: 'folder', title: `Level ${level}`, expanded: true, children: [node] };
  }
  return node;
}

function bookRecord() {
  const roots = ['character', 'location', 'notes', 'research'].map((key) => ({
    id: `f-root-${key}-1`, type: 'folder', rootSection: key, title: key, expanded: true, content: '', children: [],
  }));
  const items = [
    { id: 'f-1', type: 'folder', title: LONG_FOLDER_TITLE, expanded: true, children: [
      scene('s-1', 'First'), scene('s-2', 'Second'), scene('s-3', 'Third')] },
    deepChain(),
    ...roots,
  ];
  return { id: 'book-1', title: LONG_BOOK_TITLE, modifiedAt: 1, manuscript: { title: LONG_BOOK_TITLE, items } };
}

async function storedItem(appData, id) {
  const [record] = await withTestHost(appData, (invoke) => invoke('load_books', { passphrase: null }));
  const find = (items) => {
    for (const item of items) {
      if (item.id === id) return item;
      const inner = find(item.children ?? []);
      if (inner) return inner;
    }
    return null;
  };
  return find(JSON.parse(record).book.manuscript.items);
}

// Runs in the page: a step of the table's set-up, then the centre of the
// control (scrolled into its scrolling area) in window coordinates.
async function prepareControl({ setup, selector }) {
  const settle = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const steps = {
    editor: () => { switchMainView('editor'); selectItem('s-2'); },
    binderTitle: () => { switchMainView('editor'); selectItem('s-2'); },
    referenceRoot: () => selectItem('f-root-character-1'),
    corkboard: () => { selectItem('s-2'); switchMainView('corkboard'); },
    splitScreen: () => { switchMainView('editor'); selectItem('s-2'); toggleSplitScreen(); },
    focusMode: () => { toggleSplitScreen(); toggleFocusMode(); },
  };
  steps[setup]();
  await settle();
  const element = [...document.querySelectorAll(selector)].find((candidate) => candidate.getClientRects().length > 0);
  if (!element) throw new Error(`no shown control ${selector}`);
  element.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  await settle();
  const rect = element.getBoundingClientRect();
  return [Math.round(rect.left + rect.width / 2), Math.round(rect.top + rect.height / 2)];
}

// Runs in the page: the tooltip on screen, and the sideways overflow of the
// page and its main area.
async function readTooltip() {
  const tip = document.getElementById('page-tooltip');
  const main = document.getElementById('main-content');
  const overflow = {
    page: document.scrollingElement.scrollWidth > innerWidth,
    main: main.scrollWidth > main.clientWidth,
  };
  if (!tip || !tip.matches(':popover-open')) return { text: null, overflow };
  const rect = tip.getBoundingClientRect();
  const hit = document.elementFromPoint(rect.left + rect.width / 2, rect.top + rect.height / 2);
  return {
    text: tip.textContent,
    inside: rect.left >= 0 && rect.top >= 0 && rect.right <= innerWidth && rect.bottom <= innerHeight,
    onTop: hit === tip,
    whole: tip.scrollWidth <= tip.clientWidth && tip.scrollHeight <= tip.clientHeight,
    overflow,
  };
}

const TOOLTIPS = [
  // [set-up, control, its tooltip]
  ['editor', '#toolbar-bold', 'Bold (Ctrl+B)'],
  ['editor', '#toolbar-align-center', 'Align center'],
  ['editor', '[data-action="check-writing-with-harper"]', 'Check spelling and grammar'],
  ['binderTitle', '#binder-tree .binder-row-title', LONG_FOLDER_TITLE],
  ['binderTitle', '#binder-book-title', LONG_BOOK_TITLE],
  ['referenceRoot', '#btn-view-corkboard', 'Corkboard is unavailable for reference sections'],
  ['corkboard', '#corkboard-folder-name', LONG_FOLDER_TITLE],
  ['corkboard', '.cork-card[data-scene-id="s-2"] .cork-card-delete', 'Delete document'],
  ['splitScreen', '[data-action="toggle-split-screen"]', 'Close split screen'],
  ['focusMode', '#focus-exit-control', 'Exit focus mode'],
];

test('in the real window tooltips show whole and on top, lists work by keys, cards and deep rows select', { timeout: 600000 }, async () => {
  const home = mkdtempSync(join(tmpdir(), 'zp-controls-'));
  const appData = join(home, 'data', 'dad.azudoviveru.zevudod');
  await withTestHost(appData, (invoke) => invoke('save_book', { bookId: 'book-1', book: JSON.stringify({ book: bookRecord() }), passphrase: null }));
  const program = await inspectProgram({ HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache') });
  try {
    const { display } = program.x;
    const env = { ...process.env, DISPLAY: display };
    const [id] = findWindow(display, 'Zelto Pennet');
    execFileSync('xdotool', ['windowactivate', '--sync', id], { env });
    // Keys reach the page one after the other: a step waits until the page
    // has had the key-up of its last key, so its key-downs have been handled.
    let keyUps = 0;
    const key = async (...keys) => {
      execFileSync('xdotool', ['key', '--delay', '80', ...keys], { env });
      keyUps += keys.length;
      await waitUntil(() => program.evaluate(`window.__keyUps >= ${keyUps}`));
    };
    const moveTo = (at) => pointer(display, id, [{ move: at }]);
    await program.run(async () => {
      const holds = (check) => { try { return check(); } catch { return false; } };
      const end = Date.now() + 120000;
      // Start-up shows the library last: the book is opened once it has ended.
      while (!holds(() => findBook('book-1') && document.getElementById('app-loading').style.display === 'none')) {
        if (Date.now() > end) throw new Error('timed out waiting in the page for the stored book and the end of start-up');
        await new Promise((r) => setTimeout(r, 50));
      }
      await openBook('book-1');
      // The narrowest binder.
      document.getElementById('sidebar-resize-handle').dispatchEvent(new KeyboardEvent('keydown', { key: 'Home', bubbles: true }));
    });
    const width = await program.evaluate('innerWidth');
    assert.ok(width >= 1100, `the window is wide enough for the split screen (${width} px)`);

    // Tooltips: each read after the real pointer came onto its control.
    for (const [setup, selector, text] of TOOLTIPS) {
      await moveTo([2, 2]);
      const at = await program.run(prepareControl, { setup, selector });
      await moveTo(at);
      let shown;
      try {
        shown = await waitUntil(async () => {
          const state = await program.run(readTooltip);
          return state.text === text ? state : null;
        });
      } catch {
        assert.fail(`${selector}: no tooltip "${text}"; shown: ${JSON.stringify(await program.run(readTooltip))}`);
      }
      assert.deepEqual(shown, { text, inside: true, onTop: true, whole: true, overflow: { page: false, main: false } }, selector);
    }
    await program.run(async () => { toggleFocusMode(); switchMainView('editor'); selectItem('s-2'); });

    // A styled list by keys alone: the inspector's status.
    await program.run(async () => {
      window.__keyUps = 0;
      addEventListener('keyup', () => { window.__keyUps += 1; }, true);
      document.querySelector('#inspector-status + .custom-select-trigger').focus();
    });
    const listState = () => program.run(async () => {
      const active = document.activeElement;
      const overlay = document.querySelector('.custom-select-overlay');
      return {
        list: overlay ? overlay.getAttribute('role') : null,
        active: active.getAttribute('role') === 'option' ? active.textContent.trim() : active.className.split(' ')[0],
      };
    });
    // The list's state once it shows what is expected (a list may draw a
    // moment after the key that opened it).
    const expectList = async (expected, message) => {
      let last;
      try {
        await waitUntil(async () => isDeepStrictEqual((last = await listState()), expected));
      } catch {
        assert.deepEqual(last, expected, message);
      }
    };
    await key('Return');
    await expectList({ list: 'listbox', active: 'To Do' });
    await key('End', 'Up', 'f', 'f');
    await expectList({ list: 'listbox', active: 'First Draft' });
    await key('Return');
    await expectList({ list: null, active: 'custom-select-trigger' });
    await waitUntil(async () => (await storedItem(appData, 's-2'))?.status === 'First Draft');
    await key('space', 'Home', 'Escape');
    await expectList({ list: null, active: 'custom-select-trigger' }, 'Escape gives the focus back');
    await key('Down', 'Tab');
    const after = await listState();
    assert.equal(after.list, null, 'Tab closes the list');
    assert.notEqual(after.active, 'custom-select-trigger', 'Tab moves on');
    assert.equal((await storedItem(appData, 's-2')).status, 'First Draft');

    // A press and release on a card's handle selects its document.
    await moveTo([2, 2]);
    const handle = await program.run(prepareControl, { setup: 'corkboard', selector: '.cork-card[data-scene-id="s-3"] [data-corkboard-drag-handle] span' });
    await pointer(display, id, [{ move: handle }, { down: true }, { up: true }]);
    await waitUntil(() => program.evaluate('activeItemId === "s-3"'));

    // The row 50 levels deep lies inside the binder, indented no further than
    // a row a few levels down, and takes a click.
    const deep = await program.run(async () => {
      switchMainView('editor');
      selectItem('s-1');
      // The binder brings the selected row into view, smoothly: let it end
      // (the binder has not moved for ten frames).
      const binderBody = document.getElementById('binder-body');
      for (let still = 0, last = NaN, end = Date.now() + 60000; still < 10;) {
        if (Date.now() > end) throw new Error('timed out waiting in the page for the binder to stop scrolling');
        await new Promise((resolve) => requestAnimationFrame(resolve));
        still = binderBody.scrollTop === last ? still + 1 : 0;
        last = binderBody.scrollTop;
      }
      const titleOf = (text) => [...document.querySelectorAll('#binder-tree .binder-row-title')].find((element) => element.textContent === text);
      const title = titleOf('Deepest');
      // Scrolled at once (the engine may scroll smoothly) to the binder's middle.
      const body = document.getElementById('binder-body');
      const bodyRect = body.getBoundingClientRect();
      body.scrollTo({ top: body.scrollTop + title.getBoundingClientRect().top - bodyRect.top - bodyRect.height / 2, behavior: 'instant' });
      await new Promise((resolve) => requestAnimationFrame(resolve));
      const rect = title.getBoundingClientRect();
      const binder = document.getElementById('sidebar').getBoundingClientRect();
      return {
        at: [Math.round(rect.left + Math.min(rect.width / 2, 10)), Math.round(rect.top + rect.height / 2)],
        width: Math.round(rect.width),
        inside: rect.left >= binder.left && rect.right <= binder.right && rect.width >= 20,
        indentStops: titleOf('Level 49').getBoundingClientRect().left === titleOf('Level 5').getBoundingClientRect().left,
        binderWidth: Math.round(binder.width),
        scrolledSideways: document.getElementById('binder-body').scrollLeft !== 0,
      };
    });
    console.log(`the row at level ${DEPTH}: its title is ${deep.width} px wide in the ${deep.binderWidth} px binder`);
    assert.deepEqual({ ...deep, at: undefined, width: undefined }, { at: undefined, width: undefined, inside: true, indentStops: true, binderWidth: 192, scrolledSideways: false });
    const under = await program.evaluate(`(() => { const e = document.elementFromPoint(${deep.at[0]}, ${deep.at[1]}); return e ? e.className + '|' + e.textContent.slice(0, 30) : null; })()`);
    await pointer(display, id, [{ move: deep.at }, { down: true }, { up: true }]);
    try {
      await waitUntil(() => program.evaluate('activeItemId === "deep"'));
    } catch {
      assert.fail(`the deepest row was not selected: ${JSON.stringify([deep.at, under, await program.evaluate('activeItemId')])}`);
    }
  } finally {
    await program.stop();
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
});
