// The corkboard's reorder and drop sides, the themes and the binder's width
// limit, without a browser.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadScripts, evaluate } from './load-scripts.mjs';

function loadCorkboard() {
  const context = loadScripts(['src/app/model/model.js', 'src/app/state/page-state.js', 'src/app/state/page-events.js', 'src/app/state/item-edits.js', 'src/app/views/corkboard/corkboard-order.js', 'src/app/views/corkboard/corkboard.js', 'src/app/views/corkboard/corkboard-drag.js'], {
    document: { getElementById: () => null },
  });
  context.saves = 0;
  evaluate(context, `
    saveStateToStorage = () => { saves += 1; };
    renderBinderTree = () => {};
    getBinderSearchText = () => '';
  `);
  return context;
}

// A folder A, F (a sub-folder), B, C and the ids after a reorder.
function reorder(context, dragged, target, after) {
  context.folder = { id: 'f-1', type: 'folder', children: [
    { id: 'A', type: 'scene' }, { id: 'F', type: 'folder', children: [] },
    { id: 'B', type: 'scene' }, { id: 'C', type: 'scene' }] };
  context.args = [dragged, target, after];
  const moved = evaluate(context, 'reorderScenes(folder, ...args)');
  return { moved, order: context.folder.children.map((child) => child.id).join(' ') };
}

test('reorderScenes moves one document among the folder\'s documents', () => {
  const context = loadCorkboard();
  const cases = [
    ['C', 'A', false, true, 'C F A B', 'before an earlier card; the sub-folder keeps its place'],
    ['A', 'C', false, true, 'B F A C', 'before a later card'],
    ['A', 'C', true, true, 'B F C A', 'after the last card'],
    ['A', 'B', true, true, 'B F A C', 'after the next card'],
    ['C', 'A', true, true, 'A F C B', 'after an earlier card'],
    ['A', null, false, true, 'B F C A', 'to the end (no target)'],
    ['A', 'A', false, false, 'A F B C', 'onto itself: nothing'],
    ['X', 'A', false, false, 'A F B C', 'an unknown dragged id: nothing'],
    ['A', 'X', false, false, 'A F B C', 'an unknown target: nothing'],
    ['F', 'A', false, false, 'A F B C', 'a sub-folder is not a card: nothing'],
  ];
  for (const [dragged, target, after, moved, order, name] of cases) {
    const before = context.saves;
    assert.deepEqual(reorder(context, dragged, target, after), { moved, order }, name);
    assert.equal(context.saves - before, moved ? 1 : 0, `${name}: saves`);
  }
});

test('reorderScenes with a single card saves the unchanged order', () => {
  const context = loadCorkboard();
  context.folder = { id: 'f-1', type: 'folder', children: [{ id: 'A', type: 'scene', modifiedAt: 7 }] };
  assert.equal(evaluate(context, 'reorderScenes(folder, "A", null, false)'), true);
  assert.deepEqual(context.folder.children.map((child) => child.id), ['A']);
  assert.equal(context.folder.children[0].modifiedAt, 7, 'no item is stamped');
  assert.equal(context.saves, 1);
});

test('the side of the hover card a dragged card goes to', () => {
  const context = loadCorkboard();
  const cases = [
    [0.2, null, 'before'], [0.2, 'after', 'before'],
    [0.34, 'after', 'before'],
    [0.5, null, 'before'], [0.5, 'before', 'before'], [0.5, 'after', 'after'],
    [0.66, null, 'after'],
    [0.7, null, 'after'], [0.7, 'before', 'after'],
    [-0.5, null, 'before'], [1.5, null, 'after'],
  ];
  for (const [progress, previous, side] of cases) {
    context.args = [progress, previous];
    assert.equal(evaluate(context, 'getCorkboardSlotSide(...args)'), side, `progress ${progress}, previous ${previous}`);
  }
});

test('the nearest card to the pointer, the first on a tie', () => {
  const context = loadCorkboard();
  context.rects = [
    { id: 'a', left: 0, top: 0, right: 100, bottom: 100 },
    { id: 'b', left: 120, top: 0, right: 220, bottom: 100 },
  ];
  const cases = [[50, 50, 'a'], [110, 50, 'a'], [111, 50, 'b'], [300, 50, 'b'], [100, 100, 'a'], [170, 400, 'b']];
  for (const [x, y, id] of cases) {
    context.point = [x, y];
    assert.equal(evaluate(context, 'findNearestRect(rects, ...point).id'), id, `(${x}, ${y})`);
  }
});

// A class list that is enough for the theme functions.
function fakeClassList() {
  const names = new Set();
  return {
    names,
    add: (...list) => list.forEach((name) => names.add(name)),
    remove: (...list) => list.forEach((name) => names.delete(name)),
    contains: (name) => names.has(name),
    toggle: (name, force) => (force ? names.add(name) : names.delete(name)),
  };
}

test('setTheme applies one of the eight themes and getCurrentTheme reads it back', () => {
  const body = { classList: fakeClassList() };
  const root = { classList: fakeClassList() };
  const context = loadScripts(['src/app/model/model.js', 'src/app/state/page-state.js', 'src/app/state/settings-actions.js', 'src/app/views/themes.js'], {
    document: { body, documentElement: root, getElementById: () => null },
  });
  context.saves = 0;
  evaluate(context, 'saveSettingsChange = () => { saves += 1; }; refreshCustomSelect = () => {};');
  assert.equal(evaluate(context, 'getCurrentTheme()'), 'warm-light', 'no theme class reads as warm-light');
  const cases = [
    ['obsidian-dark', 'obsidian-dark', true],
    ['forest-light', 'forest-light', false],
    ['spruce-dark', 'spruce-dark', true],
    ['neon-pink', 'warm-light', false],
    ['', 'warm-light', false],
    [undefined, 'warm-light', false],
  ];
  for (const [name, applied, dark] of cases) {
    context.name = name;
    evaluate(context, 'setTheme(name, false)');
    assert.equal(evaluate(context, 'getCurrentTheme()'), applied, String(name));
    assert.equal(root.classList.contains('dark'), dark, `${name}: dark class`);
    assert.ok(body.classList.contains('theme-palette'));
    assert.deepEqual([...body.classList.names].filter((c) => c.startsWith('theme-') && c !== 'theme-palette'), [`theme-${applied}`]);
  }
  assert.equal(context.saves, 0, 'persist false saves nothing');
  evaluate(context, 'setTheme("default-dark")');
  assert.equal(context.saves, 1, 'a chosen theme is saved at once');
});

test('the binder\'s maximum width', () => {
  const window = { innerWidth: 0 };
  const context = loadScripts(['src/app/views/panes.js'], { window });
  const cases = [[1600, 560], [900, 540], [700, 340], [552, 192], [500, 192], [360, 192]];
  for (const [width, maximum] of cases) {
    window.innerWidth = width;
    assert.equal(evaluate(context, 'getSidebarMaximumWidth()'), maximum, `window ${width}`);
  }
});
