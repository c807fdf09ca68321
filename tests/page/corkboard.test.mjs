// The corkboard in the page: cards drawn from the stored book, the card drag
// that reorders documents, card edits and their mirror in the inspector.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { closeBrowser, waitUntil } from './harness.mjs';
import { openBookInEditor, itemsWithRoots, storedManuscript, saveCount } from './editor-helpers.mjs';
import { waitForStartup } from './page-helpers.mjs';

after(closeBrowser);

const ITEMS = itemsWithRoots([
  { id: 'f-1', type: 'folder', title: 'Act I', expanded: true, children: [
    { id: 's-1', type: 'scene', title: 'One', status: 'Revised', synopsis: 'first', content: '<p>one two three</p>' },
    { id: 'f-sub', type: 'folder', title: 'Part', children: [] },
    { id: 's-2', type: 'scene', title: 'Two', content: '' },
    { id: 's-3', type: 'scene', title: 'Three', status: 'Final' }] },
  { id: 'f-2', type: 'folder', title: 'Act II', expanded: true, children: [
    { id: 's-4', type: 'scene', title: 'Four' }] },
]);

async function openCorkboard(items = ITEMS, { width = 1280 } = {}) {
  const app = await openBookInEditor(items);
  await app.page.setViewportSize({ width, height: 900 });
  await app.page.evaluate(() => switchMainView('corkboard'));
  return app;
}

const cardIds = (page) => page.evaluate(() => [...document.querySelectorAll('#corkboard-grid .cork-card')].map((card) => card.dataset.sceneId));
const storedOrder = async (page) => (await storedManuscript(page)).items[0].children.map((child) => child.id);

// Drags a card by its handle to a point given relative to another card
// (fractions of its width and height), or to a point of the page.
async function dragCard(page, sceneId, to, { release = true, steps = 12 } = {}) {
  const handle = page.locator(`.cork-card[data-scene-id="${sceneId}"] [data-corkboard-drag-handle]`);
  const from = await handle.boundingBox();
  await page.mouse.move(from.x + 20, from.y + from.height / 2);
  await page.mouse.down();
  let point = to.point;
  if (to.card) {
    const box = await page.locator(`.cork-card[data-scene-id="${to.card}"]`).boundingBox();
    point = [box.x + box.width * to.x, box.y + box.height * to.y];
  }
  await page.mouse.move(point[0], point[1], { steps });
  if (release) await page.mouse.up();
}

test('the board shows the selected document\'s folder; cards show their document as text', async () => {
  const hostile = '"Quoted" <img src=x onerror="window.__pwned=1"> & <b>bold</b>';
  const items = itemsWithRoots([{ id: 'f-1', type: 'folder', title: 'Act <i>I</i>', expanded: true, children: [
    { id: 's-1', type: 'scene', title: hostile, synopsis: '<script>window.__pwned=2</script>', content: '<p>a&nbsp;b<br>c</p><div>d</div>' },
    { id: 's-2', type: 'scene', title: 'Two' }] }]);
  const app = await openCorkboard(items);
  try {
    const page = app.page;
    const state = await page.evaluate(() => ({
      name: document.getElementById('corkboard-folder-name').textContent,
      count: document.getElementById('corkboard-card-count').textContent,
      title: document.querySelector('[data-scene-title="s-1"]').value,
      synopsis: document.querySelector('[data-scene-synopsis="s-1"]').value,
      footer: document.querySelector('.cork-card[data-scene-id="s-1"] .cork-card-footer').textContent,
      label: document.querySelector('.cork-card[data-scene-id="s-2"] [data-corkboard-drag-handle]').textContent,
      markup: document.querySelectorAll('#corkboard-grid img, #corkboard-grid script, #corkboard-grid b').length,
    }));
    assert.deepEqual(state, {
      name: 'Act <i>I</i>', count: '(2 documents)', title: hostile, synopsis: '<script>window.__pwned=2</script>',
      footer: 'Draft4 words', label: 'Document 2', markup: 0,
    });
    assert.equal(await page.evaluate(() => window.__pwned ?? null), null);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.stop();
  }
});

test('which folder the board shows, and when the board is unavailable', async () => {
  const app = await openCorkboard();
  try {
    const page = app.page;
    const board = () => page.evaluate(() => ({
      view: activeView,
      name: document.getElementById('corkboard-folder-name').textContent,
      cards: [...document.querySelectorAll('#corkboard-grid .cork-card')].map((card) => card.dataset.sceneId).join(' '),
      button: document.getElementById('btn-view-corkboard').disabled,
    }));
    assert.deepEqual(await board(), { view: 'corkboard', name: 'Act I', cards: 's-1 s-2 s-3', button: false });
    await page.evaluate(() => selectItem('f-2'));
    assert.deepEqual(await board(), { view: 'corkboard', name: 'Act II', cards: 's-4', button: false });
    await page.evaluate(() => selectItem('f-sub'));
    assert.deepEqual(await board(), { view: 'corkboard', name: 'Part', cards: '', button: false });
    // With nothing selected the first user folder is shown, never a reference root.
    await page.evaluate(() => { activeItemId = null; renderCorkboard(); });
    assert.deepEqual(await board(), { view: 'corkboard', name: 'Act I', cards: 's-1 s-2 s-3', button: false });
    // Selecting a reference section returns to the editor and refuses the board.
    await page.evaluate(() => selectItem('f-root-character-1'));
    assert.equal((await board()).view, 'editor');
    await page.evaluate(() => switchMainView('corkboard'));
    const refused = await page.evaluate(() => {
      const button = document.getElementById('btn-view-corkboard');
      return { view: activeView, disabled: button.disabled, tip: button.getAttribute('data-tooltip') || button.title };
    });
    assert.deepEqual(refused, { view: 'editor', disabled: true, tip: 'Corkboard is unavailable for reference sections' });
    // A book whose only folders are the reference roots has no board folder.
    await page.evaluate(() => { selectItem('s-1'); manuscriptData.items = manuscriptData.items.filter((item) => item.rootSection); activeItemId = null; switchMainView('corkboard'); });
    assert.deepEqual(await board(), { view: 'corkboard', name: 'No folder selected', cards: '', button: false });
    assert.equal(await page.evaluate(() => document.getElementById('corkboard-card-count').textContent), '(0 documents)');
  } finally {
    await app.stop();
  }
});

test('a card drag saves the new order, which survives a restart', async () => {
  const app = await openCorkboard();
  try {
    const page = app.page;
    // Drag One past the right two thirds of Three: it goes after it.
    await dragCard(page, 's-1', { card: 's-3', x: 0.8, y: 0.5 });
    await waitUntil(async () => (await storedOrder(page)).join(' ') === 's-2 f-sub s-3 s-1');
    assert.deepEqual(await cardIds(page), ['s-2', 's-3', 's-1']);
    assert.match(await page.evaluate(() => document.querySelector('#binder-tree').textContent), /Act IPartTwoThreeOne|Act I.*Two.*Three.*One/);
    assert.equal(await page.evaluate(() => document.querySelectorAll('.corkboard-drag-ghost, .is-dragging').length), 0);
    await app.restart();
    await waitForStartup(app.page);
    await app.page.evaluate(() => switchMainView('corkboard'));
    await waitUntil(async () => (await cardIds(app.page)).length === 3);
    assert.deepEqual(await cardIds(app.page), ['s-2', 's-3', 's-1']);
  } finally {
    await app.stop();
  }
});

test('cards shift to a slot after the pointer rests on it, and a release outside the grid saves nothing', async () => {
  const app = await openCorkboard();
  try {
    const page = app.page;
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1000);
    const saves = await saveCount(page);
    await dragCard(page, 's-3', { card: 's-1', x: 0.1, y: 0.5 }, { release: false });
    assert.deepEqual(await cardIds(page), ['s-1', 's-2', 's-3'], 'nothing moves before the pointer has rested');
    await page.clock.runFor(500);
    assert.deepEqual(await cardIds(page), ['s-3', 's-1', 's-2'], 'the preview after 500 ms');
    assert.equal(await page.evaluate(() => document.querySelectorAll('.corkboard-drag-ghost').length), 1);
    // Leave the grid and let go: the card goes back and nothing is saved.
    await page.mouse.move(5, 880, { steps: 5 });
    await page.mouse.up();
    assert.deepEqual(await cardIds(page), ['s-1', 's-2', 's-3']);
    assert.equal(await page.evaluate(() => document.querySelectorAll('.corkboard-drag-ghost, .is-dragging').length), 0);
    assert.equal(await saveCount(page), saves);
    assert.equal(await page.evaluate(() => corkboardPointerDrag), null);
  } finally {
    await app.stop();
  }
});

test('a short press selects the card; a 4 px move does not drag and does not open the card', async () => {
  const app = await openCorkboard();
  try {
    const page = app.page;
    // A press and release on the handle selects, and the click after it does
    // not select a second time.
    await page.evaluate(() => {
      window.__selections = 0;
      listen('item-selected', () => { window.__selections += 1; });
    });
    await page.locator('.cork-card[data-scene-id="s-2"] [data-corkboard-drag-handle] span').click();
    assert.deepEqual(await page.evaluate(() => [activeItemId, window.__selections]), ['s-2', 1]);
    await page.evaluate(() => selectItem('s-1', { refreshCorkboard: false }));
    await waitUntil(() => page.evaluate(() => !suppressCorkboardCardClick));

    const box = await page.locator('.cork-card[data-scene-id="s-3"] [data-corkboard-drag-handle]').boundingBox();
    await page.mouse.move(box.x + 20, box.y + 5);
    await page.mouse.down();
    await page.mouse.move(box.x + 24, box.y + 5);
    await page.mouse.up();
    assert.equal(await page.evaluate(() => activeItemId), 's-1', 'a gesture that moved opens nothing');
    assert.equal(await page.evaluate(() => document.querySelectorAll('.corkboard-drag-ghost').length), 0);
    await waitUntil(() => page.evaluate(() => !suppressCorkboardCardClick));
    await page.locator('.cork-card[data-scene-id="s-3"] .cork-card-footer').click();
    assert.equal(await page.evaluate(() => activeItemId), 's-3');
    assert.equal(await page.evaluate(() => document.getElementById('primary-title-input').value), 'Three');
    // The delete dot asks to delete the document and starts no drag.
    await page.locator('.cork-card[data-scene-id="s-2"] .cork-card-delete').click();
    assert.equal(await page.evaluate(() => document.getElementById('delete-item-name').textContent), '\u201cTwo\u201d');
    assert.equal(await page.evaluate(() => corkboardPointerDrag), null);
  } finally {
    await app.stop();
  }
});

test('card edits are stored and mirror the inspector and the editor', async () => {
  const app = await openCorkboard();
  try {
    const page = app.page;
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1000);
    // The title saves on every change, and the editor's title field follows.
    await page.locator('[data-scene-title="s-2"]').click();
    await page.keyboard.press('End');
    const saves = await saveCount(page);
    await page.keyboard.type('!?');
    await waitUntil(async () => (await saveCount(page)) - saves === 2);
    assert.deepEqual(await page.evaluate(() => [activeItemId, findItemById('s-2').title, document.getElementById('primary-title-input').value]), ['s-2', 'Two!?', 'Two!?']);
    // The synopsis saves once, 500 ms after the last key, and fills the inspector.
    await page.locator('[data-scene-synopsis="s-2"]').click();
    await page.keyboard.type('abc');
    assert.equal(await page.evaluate(() => document.getElementById('inspector-synopsis').value), 'abc');
    await page.clock.runFor(499);
    assert.equal(await saveCount(page) - saves, 2);
    await page.clock.runFor(1);
    await waitUntil(async () => (await saveCount(page)) - saves === 3);
    const stored = (await storedManuscript(page)).items[0].children.find((child) => child.id === 's-2');
    assert.equal(stored.title, 'Two!?');
    assert.equal(stored.synopsis, 'abc');
    // The inspector's synopsis fills the card; its status shows at once.
    await page.fill('#inspector-synopsis', 'from the inspector');
    assert.equal(await page.evaluate(() => document.querySelector('[data-scene-synopsis="s-2"]').value), 'from the inspector');
    await page.evaluate(() => { const select = document.getElementById('inspector-status'); select.value = 'Final'; select.dispatchEvent(new Event('change')); });
    assert.equal(await page.evaluate(() => document.querySelector('[data-scene-status="s-2"]').textContent), 'Final');
  } finally {
    await app.stop();
  }
});
