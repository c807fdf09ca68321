// The binder in the page: the filter, row drag to reorder, adding, renaming
// and deleting items, and titles shown as text.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { closeBrowser, waitUntil } from './harness.mjs';
import { waitForStartup } from './page-helpers.mjs';
import { openBookInEditor, itemsWithRoots, storedManuscript, saveCount } from './editor-helpers.mjs';

after(closeBrowser);

const HOSTILE = '<img src=x onerror="window.__pwned=1">';

const ITEMS = () => {
  const items = itemsWithRoots([
    { id: 'f-1', type: 'folder', title: 'Act I: The Discovery', expanded: true, children: [
      { id: 's-1', type: 'scene', title: 'Midnight Signal', status: 'Revised', content: '<p>one</p><p>two</p>' },
      { id: 's-2', type: 'scene', title: 'Decryption', status: 'Draft', content: '<p>three</p>' }] },
    { id: 'f-2', type: 'folder', title: 'Act II', expanded: true, children: [
      { id: 's-3', type: 'scene', title: 'Pier', content: '<p>four five</p>' },
      { id: 's-4', type: 'scene', title: '  ', content: '<p>Body  text\n here</p>' }] },
  ]);
  items[2].children.push({ id: 'r-character-1', type: 'reference', referenceType: 'character', title: HOSTILE, content: '<p>not counted</p>' });
  return items;
};

// The titles of the rows drawn in both trees, in order.
const rowTitles = (page) => page.evaluate(() => [...document.querySelectorAll('#binder-tree .binder-row-title, #binder-reference-tree .binder-row-title, #binder-reference-tree .binder-root-title')]
  .map((element) => element.textContent));

const rowFor = (page, id) => page.locator(`[data-binder-item-id="${id}"]`);

test('the filter, the rows and their texts', async () => {
  const app = await openBookInEditor(ITEMS());
  try {
    const page = app.page;
    assert.deepEqual(await rowTitles(page), ['Act I: The Discovery', 'Midnight Signal', 'Decryption', 'Act II', 'Pier', 'Body text here',
      'Character', HOSTILE, 'Location', 'Notes', 'Research']);
    assert.equal(await page.evaluate(() => window.__pwned ?? null), null);
    assert.equal(await page.evaluate(() => document.getElementById('total-manuscript-words').textContent), '8 words total');
    const statuses = await page.evaluate(() => [...document.querySelectorAll('#binder-tree .document-status-icon')].map((icon) => icon.getAttribute('aria-label')));
    assert.deepEqual(statuses, ['Status: Revised', 'Status: To Do', 'Status: To Do', 'Status: To Do']);
    // Every icon of a row is drawn; one drawn as an image is in the colour
    // its element has (white on the selected row), in every theme.
    const icons = await page.evaluate(() => [...THEME_NAMES, getCurrentTheme()].flatMap((theme) => {
      setTheme(theme, false);
      const computed = (colour) => {
        const probe = document.createElement('span');
        probe.style.color = colour;
        document.body.appendChild(probe);
        const value = getComputedStyle(probe).color;
        probe.remove();
        return value;
      };
      return [...document.querySelectorAll('#binder-tree .binder-row, #binder-reference-tree .binder-row')].flatMap((row) => [...row.querySelectorAll('.tinted-icon, .masked-icon, svg, i')].map((icon) => {
        const image = getComputedStyle(icon).backgroundImage;
        const drawnColour = decodeURIComponent(image).match(/ color="([^"]+)"/)?.[1];
        return {
          theme,
          row: row.querySelector('.binder-row-title').textContent,
          selected: row.classList.contains('binder-selected-item'),
          kind: icon.classList.contains('tinted-icon') ? 'image' : icon.classList.contains('masked-icon') ? 'mask' : icon.tagName,
          drawn: icon.classList.contains('tinted-icon') ? image.startsWith('url("data:image/svg+xml') : icon.classList.contains('masked-icon') ? getComputedStyle(icon).maskImage.startsWith('url(') : icon.tagName === 'svg',
          colour: drawnColour ? computed(drawnColour) === getComputedStyle(icon).color : null,
        };
      }));
    }));
    assert.ok(icons.filter((icon) => icon.kind === 'image').length >= 10, JSON.stringify(icons));
    assert.ok(icons.some((icon) => icon.selected && icon.kind === 'image'), JSON.stringify(icons));
    for (const icon of icons) {
      assert.equal(icon.drawn, true, JSON.stringify(icon));
      if (icon.kind === 'image') assert.equal(icon.colour, true, JSON.stringify(icon));
    }

    const cases = [
      ['act', ['Act I: The Discovery', 'Midnight Signal', 'Decryption', 'Act II', 'Pier', 'Body text here', 'Character', HOSTILE]],
      ['  PIER ', ['Act II', 'Pier']],
      ['research', ['Research']],
      ['img', ['Character', HOSTILE]],
      ['   ', null],
      ['nothing matches', []],
    ];
    const whole = await rowTitles(page);
    for (const [filter, expected] of cases) {
      await page.fill('#binder-search', filter);
      assert.deepEqual(await rowTitles(page), expected ?? whole, `filter "${filter}"`);
      if (filter.trim()) assert.equal(await page.locator('[data-binder-item-id]').count(), 0, 'no row can be dragged under a filter');
    }
    // A title typed under a filter keeps the filter: the row shows the new
    // title while it matches and leaves when it no longer does.
    await page.evaluate(() => selectItem('s-3'));
    await page.fill('#binder-search', 'pier');
    await page.locator('#primary-title-input').press('End');
    await page.keyboard.type('s');
    assert.deepEqual(await rowTitles(page), ['Act II', 'Piers']);
    await page.locator('#primary-title-input').fill('Dock');
    assert.deepEqual(await rowTitles(page), []);
    await page.locator('#primary-title-input').fill('Pier');
    assert.deepEqual(await rowTitles(page), ['Act II', 'Pier']);
    // The titles' own saves end before the saves below are counted.
    await waitUntil(() => page.evaluate(() => !hasUnsavedChanges()));
    await page.evaluate(() => { window.__saves = []; });
    // A click on a filtered row selects it and draws the whole tree; the box keeps its text.
    await page.fill('#binder-search', 'pier');
    await page.locator('.binder-row', { hasText: 'Pier' }).click();
    assert.equal(await page.evaluate(() => activeItemId), 's-3');
    assert.deepEqual(await rowTitles(page), whole);
    assert.equal(await page.inputValue('#binder-search'), 'pier');

    // A folder toggle flips the stored state and saves at once; the tree
    // toggle only hides the manuscript tree.
    await page.fill('#binder-search', '');
    await page.click('[aria-label="Collapse Act II"]');
    assert.equal(await page.evaluate(() => findItemById('f-2').expanded), false);
    assert.ok(!(await rowTitles(page)).includes('Pier'));
    await waitUntil(async () => (await saveCount(page)) === 1);
    await page.click('#binder-tree-toggle');
    const toggled = await page.evaluate(() => ({
      hidden: document.getElementById('binder-tree').classList.contains('hidden'),
      label: document.getElementById('binder-tree-toggle').getAttribute('aria-label'),
      expanded: document.getElementById('binder-tree-toggle').getAttribute('aria-expanded'),
      references: document.getElementById('binder-reference-tree').children.length,
    }));
    assert.deepEqual(toggled, { hidden: true, label: 'Expand manuscript tree', expanded: 'false', references: 4 });
  } finally {
    await app.stop();
  }
});

async function dragRow(page, fromId, toId, position) {
  const from = await rowFor(page, fromId).boundingBox();
  const to = await rowFor(page, toId).boundingBox();
  const y = { before: to.y + 2, after: to.y + to.height - 2, middle: to.y + to.height / 2 }[position];
  const fromX = from.x + from.width * 0.45;
  await page.mouse.move(fromX, from.y + from.height / 2);
  await page.mouse.down();
  await page.mouse.move(fromX, from.y + from.height / 2 + 3);
  await page.mouse.move(to.x + 30, y, { steps: 4 });
  await page.mouse.up();
}

test('dragging rows reorders the book, saves it and survives a restart', async () => {
  const app = await openBookInEditor(ITEMS());
  try {
    const page = app.page;
    // A press that moves less than 5 px is an ordinary click.
    const box = await rowFor(page, 's-2').boundingBox();
    await page.mouse.move(box.x + 20, box.y + 5);
    await page.mouse.down();
    await page.mouse.move(box.x + 23, box.y + 5);
    await page.mouse.up();
    assert.equal(await page.evaluate(() => activeItemId), 's-2');
    assert.equal(await saveCount(page), 0);

    await dragRow(page, 's-3', 's-1', 'before');
    await dragRow(page, 's-1', 'f-2', 'middle');
    await dragRow(page, 'f-2', 'f-1', 'before');
    // Onto a reference row nothing happens, and the click that ends the drag
    // does not select the dragged row.
    // (A click on a row first takes up the click suppression a drag released
    // over another row may have left.)
    await rowFor(page, 's-1').click();
    await page.evaluate(() => selectItem('s-1'));
    await dragRow(page, 's-2', 'r-character-1', 'middle');
    assert.equal(await page.evaluate(() => activeItemId), 's-1');
    assert.deepEqual(await rowTitles(page), ['Act II', 'Body text here', 'Midnight Signal', 'Act I: The Discovery', 'Pier', 'Decryption',
      'Character', HOSTILE, 'Location', 'Notes', 'Research']);
    await waitUntil(async () => (await saveCount(page)) === 3);

    await app.restart();
    await waitForStartup(app.page);
    const stored = await storedManuscript(app.page);
    const shape = stored.items.filter((item) => !item.rootSection).map((folder) => [folder.id, folder.children.map((child) => child.id)]);
    assert.deepEqual(shape, [['f-2', ['s-4', 's-1']], ['f-1', ['s-3', 's-2']]]);
  } finally {
    await app.stop();
  }
});

test('a cancelled pointer commits the drop last shown', async () => {
  const app = await openBookInEditor(ITEMS());
  try {
    const page = app.page;
    await page.evaluate(() => {
      const row = document.querySelector('[data-binder-item-id="s-2"]');
      const target = document.querySelector('[data-binder-item-id="s-1"]').getBoundingClientRect();
      const start = row.getBoundingClientRect();
      const at = (type, x, y) => row.dispatchEvent(new PointerEvent(type, { pointerId: 7, button: 0, isPrimary: true, clientX: x, clientY: y, bubbles: true, cancelable: true }));
      row.setPointerCapture = () => {};
      row.hasPointerCapture = () => false;
      at('pointerdown', start.left + 20, start.top + 4);
      at('pointermove', target.left + 20, target.top + 2);
      at('pointercancel', target.left + 20, target.top + 2);
    });
    assert.deepEqual(await page.evaluate(() => findItemById('f-1').children.map((child) => child.id)), ['s-2', 's-1']);
  } finally {
    await app.stop();
  }
});

test('adding, renaming and deleting items', async () => {
  const app = await openBookInEditor(ITEMS());
  try {
    const page = app.page;
    await page.evaluate(() => selectItem('s-3'));
    // Add document goes into the selected item's folder and selects the new document.
    await page.click('[aria-label="Add document to selected folder"]');
    const added = await page.evaluate(() => ({ id: activeItemId, item: findItemById(activeItemId), parent: findParentFolder(activeItemId).id, title: document.getElementById('primary-title-input').value }));
    assert.match(added.id, /^s-\d+$/);
    assert.equal(added.parent, 'f-2');
    assert.deepEqual(Object.keys(added.item), ['id', 'type', 'title', 'status', 'synopsis', 'notes', 'typography', 'content']);
    assert.equal(added.title, 'New Document');

    // Add folder from the menu: appended last, in rename mode, the selection unchanged.
    await page.click('#binder-add-menu-toggle');
    await page.getByRole('menuitem', { name: 'Add folder' }).click();
    assert.equal(await page.evaluate(() => document.getElementById('binder-add-menu').classList.contains('hidden')), true);
    await waitUntil(() => page.evaluate(() => document.activeElement?.getAttribute('aria-label') === 'Folder name'));
    assert.equal(await page.evaluate(() => activeItemId), added.id);
    await page.keyboard.type('Act III');
    await page.keyboard.press('Enter');
    const folderId = await page.evaluate(() => manuscriptData.items.at(-1).id);
    assert.equal(await page.evaluate(() => manuscriptData.items.at(-1).title), 'Act III');
    // A blank name keeps the old title; Escape too.
    await page.evaluate((id) => startBinderFolderRename(id), folderId);
    await page.fill('[aria-label="Folder name"]', '   ');
    await page.keyboard.press('Enter');
    await page.evaluate((id) => startBinderFolderRename(id), folderId);
    await page.fill('[aria-label="Folder name"]', 'Other');
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate((id) => findItemById(id).title, folderId), 'Act III');

    // Add character: into the Character root, selected.
    await page.click('#binder-add-menu-toggle');
    await page.getByRole('menuitem', { name: 'Add character' }).click();
    const character = await page.evaluate(() => ({ id: activeItemId, item: findItemById(activeItemId), root: findReferenceRoot(activeItemId).rootSection }));
    assert.deepEqual([character.item.title, character.item.referenceType, character.root], ['New Character', 'character', 'character']);

    // Delete the hostile reference item: the modal names it as text; confirming selects the first top-level item.
    await rowFor(page, 'r-character-1').hover();
    await rowFor(page, 'r-character-1').locator('[aria-label^="Delete"]').click();
    const modal = await page.evaluate(() => ({
      shown: !document.getElementById('delete-modal').classList.contains('hidden'),
      title: document.getElementById('delete-modal-title').textContent,
      name: document.getElementById('delete-item-name').textContent,
      images: document.querySelectorAll('#delete-modal img').length,
    }));
    assert.deepEqual(modal, { shown: true, title: 'Delete item?', name: `\u201c${HOSTILE}\u201d`, images: 0 });
    await page.click('#delete-modal-confirm');
    const after = await page.evaluate(() => ({ gone: findItemById('r-character-1'), selected: activeItemId, hidden: document.getElementById('delete-modal').classList.contains('hidden') }));
    assert.deepEqual(after, { gone: null, selected: 'f-1', hidden: true });

    await waitUntil(() => page.evaluate(() => document.getElementById('save-indicator-text').textContent === 'Saved'));
    const stored = await storedManuscript(page);
    const ids = JSON.stringify(stored);
    assert.ok(ids.includes(added.id) && ids.includes(folderId) && ids.includes(character.id));
    assert.ok(!ids.includes('"r-character-1"'));
    assert.equal(stored.items.find((item) => item.id === folderId).title, 'Act III');
    assert.equal(await page.evaluate(() => window.__pwned ?? null), null);
  } finally {
    await app.stop();
  }
});

test('adding a document to a book without a folder makes one; deleting everything empties the workspace', async () => {
  const app = await openBookInEditor(itemsWithRoots([]));
  try {
    const page = app.page;
    await page.evaluate(() => addSceneToCurrentFolder());
    const state = await page.evaluate(() => ({ folder: findParentFolder(activeItemId).title, last: manuscriptData.items.at(-1).title, renaming: binderRenamingFolderId !== null }));
    assert.deepEqual(state, { folder: 'New Folder', last: 'New Folder', renaming: true });
    await page.evaluate(() => { for (const item of [...manuscriptData.items]) deleteItemById(item.id); });
    const empty = await page.evaluate(() => ({ items: manuscriptData.items.length, selected: activeItemId, message: document.getElementById('primary-editor-empty-message').textContent }));
    assert.deepEqual(empty, { items: 0, selected: null, message: 'Add a document or folder first to begin writing.' });
  } finally {
    await app.stop();
  }
});

test('a title keystroke, a row click and a folder toggle redraw only the rows they change', async () => {
  const app = await openBookInEditor(ITEMS());
  try {
    const page = app.page;
    await page.evaluate(() => selectItem('s-1'));
    // Marks every row drawn now and its title's text, then answers the rows
    // drawn or given another title text since, by title.
    const mark = () => page.evaluate(() => document.querySelectorAll('.binder-row, .binder-root-header').forEach((row) => {
      row.__seen = true;
      const text = row.querySelector('.binder-row-title, .binder-root-title')?.firstChild;
      if (text) text.__seen = true;
    }));
    const redrawn = () => page.evaluate(() => [...document.querySelectorAll('.binder-row, .binder-root-header')]
      .filter((row) => !row.__seen || !row.querySelector('.binder-row-title, .binder-root-title')?.firstChild?.__seen)
      .map((row) => row.querySelector('.binder-row-title, .binder-root-title').textContent));
    const selected = () => page.evaluate(() => [...document.querySelectorAll('.binder-selected-item .binder-row-title, .binder-root-selected .binder-root-title')].map((el) => el.textContent));

    await mark();
    await page.locator('#primary-title-input').press('End');
    const row = await rowFor(page, 's-1').elementHandle();
    await page.keyboard.type('!');
    assert.deepEqual(await redrawn(), ['Midnight Signal!']);
    // A new title changes the row's texts, not the row.
    assert.equal(await row.evaluate((element) => element.isConnected && element.getAttribute('data-binder-item-id')), 's-1');
    assert.equal(await row.evaluate((element) => element.querySelector('[data-binder-action="rename"]').getAttribute('aria-label')), 'Rename Midnight Signal!');
    assert.equal(await page.evaluate(() => findItemById('s-1').title), 'Midnight Signal!');

    await mark();
    await rowFor(page, 's-3').click();
    assert.deepEqual(await redrawn(), ['Midnight Signal!', 'Pier']);
    assert.deepEqual(await selected(), ['Pier']);

    // A reference section header keeps its element; only its selection changes.
    await mark();
    await page.click('.binder-root-title >> text=Location');
    assert.deepEqual(await redrawn(), ['Pier']);
    assert.deepEqual(await selected(), ['Location']);

    // An untitled document shows its text, which follows its body.
    await mark();
    await rowFor(page, 's-4').click();
    await page.locator('#primary-editor').press('Control+End');
    await page.keyboard.type(' more');
    await waitUntil(async () => (await selected())[0] === 'Body text here more');
    assert.deepEqual(await redrawn(), ['Body text here more']);
    assert.deepEqual(await selected(), ['Body text here more']);

    // Collapsing a folder changes which rows are drawn: the tree is drawn again.
    await mark();
    await page.click('[aria-label="Collapse Act I: The Discovery"]');
    assert.deepEqual(await rowTitles(page), ['Act I: The Discovery', 'Act II', 'Pier', 'Body text here more',
      'Character', HOSTILE, 'Location', 'Notes', 'Research']);
    assert.equal((await redrawn()).length, 9);
    // Selecting a document in the collapsed folder opens it again.
    await page.evaluate(() => selectItem('s-2'));
    assert.equal(await page.evaluate(() => findItemById('f-1').expanded), true);
    assert.deepEqual(await selected(), ['Decryption']);
  } finally {
    await app.stop();
  }
});

test('selecting a document deep in nested folders opens every folder above it', async () => {
  let inner = { id: 's-deep', type: 'scene', title: 'Deep', content: '<p>x</p>' };
  for (let depth = 40; depth >= 1; depth -= 1) inner = { id: `f-${depth}`, type: 'folder', title: `Level ${depth}`, expanded: false, children: [inner] };
  const app = await openBookInEditor(itemsWithRoots([inner, { id: 'f-other', type: 'folder', title: 'Other', expanded: false, children: [] }]));
  try {
    const page = app.page;
    await page.evaluate(() => selectItem('s-deep'));
    const state = await page.evaluate(() => ({
      closed: (() => {
        const ids = [];
        walkItems(manuscriptData.items, (item) => { if (item.type === 'folder' && item.expanded === false) ids.push(item.id); });
        return ids;
      })(),
      shown: document.querySelectorAll('#binder-tree .binder-row').length,
      selected: document.querySelector('.binder-selected-item .binder-row-title').textContent,
      // Elements between the deepest row and the tree: folders past the
      // indented depths are not nested in the page (every insertion walks
      // the page's depth, so 3,000 nested folders cost the square of it).
      shallow: (() => {
        let depth = 0;
        for (let node = document.querySelector('.binder-selected-item'); node.id !== 'binder-tree'; node = node.parentElement) depth += 1;
        return depth <= 10;
      })(),
    }));
    assert.deepEqual(state, { closed: ['f-other'], shown: 42, selected: 'Deep', shallow: true });
  } finally {
    await app.stop();
  }
});

test('folders past the indented depths keep their order and name their level', async () => {
  const scene = (id) => ({ id, type: 'scene', title: id, content: '<p>x</p>' });
  const folder = (id, children) => ({ id, type: 'folder', title: id, expanded: true, children });
  const app = await openBookInEditor(itemsWithRoots([
    folder('A', [folder('B', [folder('C', [folder('D', [folder('E', [scene('e1')]), scene('d1')]), scene('c1')]), scene('b1')])]),
  ]));
  try {
    const page = app.page;
    const shown = await page.evaluate(() => [...document.querySelectorAll('#binder-tree .binder-row-title, #binder-tree .binder-list--deep')]
      .map((element) => (element.matches('ul') ? `Level ${element.dataset.level}` : element.textContent)));
    assert.deepEqual(shown, ['A', 'B', 'C', 'Level 4', 'D', 'Level 5', 'E', 'Level 6', 'e1', 'Level 5', 'd1', 'Level 4', 'c1', 'b1']);
  } finally {
    await app.stop();
  }
});

test('a very long title is shown by its start, and the filter still reads it whole', async () => {
  const long = `${'Long '.repeat(8000)}ending`;
  const app = await openBookInEditor(itemsWithRoots([
    { id: 'f-1', type: 'folder', title: long, expanded: true, children: [{ id: 's-1', type: 'scene', title: long, content: '<p>x</p>' }] },
  ]));
  try {
    const page = app.page;
    const shown = () => page.evaluate(() => [...document.querySelectorAll('#binder-tree .binder-row')].map((row) => [
      row.querySelector('.binder-row-title').textContent.length, row.querySelector('.binder-row-title').getAttribute('data-tooltip').length,
      ...[...row.querySelectorAll('button')].map((button) => button.getAttribute('aria-label').length)]));
    // 200 characters and the ellipsis, after "Rename ", "Delete ", "Collapse ".
    assert.deepEqual(await shown(), [[201, 201, 210, 208, 208], [201, 201, 208, 208]]);
    await page.fill('#binder-search', 'ending');
    assert.deepEqual((await shown()).map((row) => row[0]), [201, 201]);
    assert.equal(await page.evaluate(() => findItemById('s-1').title.length), long.length);
  } finally {
    await app.stop();
  }
});

// A big book: `folders` folders of 25 documents; the first folder holds a
// chain of nested folders five deep, each with two documents, so the drawn
// part also begins and ends inside deep lists.
function bigBookItems(folders) {
  const scene = (n) => ({ id: `s-${n}`, type: 'scene', title: `Chapter ${n}`, content: '<p>x</p>' });
  let chain = [scene('deep-a'), scene('deep-b')];
  for (let depth = 6; depth >= 1; depth -= 1) {
    chain = [{ id: `f-deep-${depth}`, type: 'folder', title: `Level folder ${depth}`, expanded: true, children: [...chain, scene(`deep-${depth}`)] }];
  }
  return itemsWithRoots(Array.from({ length: folders }, (_, f) => ({
    id: `f-${f + 1}`, type: 'folder', title: `Part ${f + 1}`, expanded: true,
    children: [...(f === 1 ? chain : []), ...Array.from({ length: 25 }, (_, d) => scene(f * 25 + d + 1))],
  })));
}

// Runs in the page: the manuscript rows drawn now, as [title, top] with top
// the row's place in the tree, and what the binder shows of the tree.
function readDrawnRows() {
  const tree = document.getElementById('binder-tree');
  const body = document.getElementById('binder-body');
  const treeTop = tree.getBoundingClientRect().top;
  const rows = [...tree.querySelectorAll('.binder-row')].map((row) => [row.querySelector('.binder-row-title').textContent,
    Math.round(row.getBoundingClientRect().top - treeTop)]);
  const visibleTop = body.getBoundingClientRect().top - treeTop;
  return { rows, height: tree.offsetHeight, visibleTop, visibleBottom: visibleTop + body.clientHeight };
}

test('a big book draws the rows near the binder\'s visible part, each where the whole tree would put it', async () => {
  const app = await openBookInEditor(bigBookItems(120));
  try {
    const page = app.page;
    await page.evaluate(`window.readDrawnRows = ${readDrawnRows}`);
    const first = await page.evaluate(() => readDrawnRows());
    assert.ok(first.rows.length >= 40 && first.rows.length < 200, `${first.rows.length} rows drawn`);
    assert.ok(first.height > 3000 * 28, 'the tree keeps the height of all its rows');

    // Scrolled to several places, the rows drawn cover what is shown; a row
    // drawn in two places of the scroll sits at the same place in the tree.
    const places = new Map(first.rows);
    for (const fraction of [0.0005, 0.001, 0.002, 0.3, 0.7, 1, 0.5]) {
      const shown = await page.evaluate(async (at) => {
        const body = document.getElementById('binder-body');
        body.scrollTop = at * (body.scrollHeight - body.clientHeight);
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
        return readDrawnRows();
      }, fraction);
      assert.equal(shown.height, first.height, `the tree's height at ${fraction}`);
      assert.ok(shown.rows[0][1] <= shown.visibleTop && shown.rows.at(-1)[1] + 28 >= Math.min(shown.visibleBottom, shown.height - 28),
        `the drawn rows cover the shown part at ${fraction}`);
      for (const [title, top] of shown.rows) {
        if (places.has(title)) assert.equal(top, places.get(title), `${title} at ${fraction}`);
        places.set(title, top);
      }
    }
    // The deep chain's lists are drawn in order with their levels when the
    // drawn part begins above them.
    await page.evaluate(() => { document.getElementById('binder-body').scrollTop = 0; });
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const levels = await page.evaluate(() => [...document.querySelectorAll('#binder-tree .binder-list--deep')].map((list) => list.dataset.level));
    assert.deepEqual(levels, ['4', '5', '6', '7', '8', '7', '6', '5', '4']);

    // Selecting a document far below draws its row and scrolls to it; a
    // click on it and a drag from it work as on any row.
    await page.evaluate(() => selectItem('s-2990'));
    await waitUntil(() => page.evaluate(() => {
      const row = document.querySelector('.binder-selected-item');
      const body = document.getElementById('binder-body').getBoundingClientRect();
      const box = row && row.getBoundingClientRect();
      return Boolean(box) && box.top >= body.top && box.bottom <= body.bottom;
    }));
    assert.equal(await page.evaluate(() => document.querySelector('.binder-selected-item .binder-row-title').textContent), 'Chapter 2990');
    await rowFor(page, 's-2988').click();
    assert.equal(await page.evaluate(() => activeItemId), 's-2988');
    await dragRow(page, 's-2988', 's-2986', 'before');
    assert.deepEqual(await page.evaluate(() => findItemById('f-120').children.slice(9, 13).map((item) => item.id)), ['s-2985', 's-2988', 's-2986', 's-2987']);

    // The focus stays on a row's button while the rows drawn move with a
    // scroll that keeps it shown.
    await page.evaluate(() => selectItem('s-1500'));
    await waitUntil(() => page.evaluate(() => Boolean(document.querySelector('[data-binder-item-id="s-1500"]'))));
    await page.evaluate(async () => {
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      const row = document.querySelector('[data-binder-item-id="s-1500"]');
      row.scrollIntoView({ block: 'end' });
      row.querySelector('[data-binder-action="rename"]').focus();
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    });
    const firstDrawn = () => page.evaluate(() => document.querySelector('#binder-tree .binder-row-title').textContent);
    const before = await firstDrawn();
    await page.evaluate(async () => {
      const body = document.getElementById('binder-body');
      // Up to the shown part's height less a row: the row stays shown.
      for (let step = 0; step < 4; step += 1) {
        body.scrollTop += (body.clientHeight - 30) / 4;
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      }
    });
    assert.notEqual(await firstDrawn(), before);
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Rename Chapter 1500');
  } finally {
    await app.stop();
  }
});

test('a big book\'s documents never counted are counted after the binder is drawn, and the total shown is the open book\'s', async () => {
  const app = await openBookInEditor(bigBookItems(120));
  try {
    const page = app.page;
    const shownTotal = () => page.evaluate(() => document.getElementById('total-manuscript-words').textContent);
    await waitUntil(async () => (await shownTotal()) === '3,008 words total');
    // Counted again from nothing: a few hundred documents at once, the rest
    // after the draw, with a document changed meanwhile.
    const atOnce = await page.evaluate(() => {
      binderWordCountCache.clear();
      const answer = calculateTotalWords();
      findItemById('s-2999').content = '<p>three more words</p>';
      return [answer, document.getElementById('total-manuscript-words').textContent];
    });
    assert.deepEqual(atOnce, [null, 'Counting words…']);
    await waitUntil(async () => (await shownTotal()) === '3,010 words total');
    // A body edited, then another document selected in the same turn: the total follows the edit.
    assert.equal(await page.evaluate(() => {
      renderBinderTree();
      editItem(findItemById('s-1'), { content: '<p>x y</p>' }, { by: 'secondary-editor' });
      selectItem('s-2');
      return document.getElementById('total-manuscript-words').textContent;
    }), '3,011 words total');

    // Another book opened while the first is still being counted keeps its own total.
    const small = await page.evaluate(async () => {
      binderWordCountCache.clear();
      calculateTotalWords();
      const items = [{ id: 'f-1', type: 'folder', title: 'Part', expanded: true, children: [{ id: 's-1', type: 'scene', title: 'A', content: '<p>one two</p>' }] }];
      restoreBookLibraryState({ books: [{ id: 'book-small', title: 'Small', manuscript: { title: 'Small', items }, modifiedAt: 1 }], activeBookId: 'book-small' });
      const shown = document.getElementById('total-manuscript-words').textContent;
      await new Promise((resolve) => setTimeout(resolve, 500));
      return [shown, document.getElementById('total-manuscript-words').textContent];
    });
    assert.deepEqual(small, ['2 words total', '2 words total']);
  } finally {
    await app.stop();
  }
});

test('a row\'s actions take no width until the pointer or the focus is on it: its title has the row', async () => {
  const items = itemsWithRoots([
    { id: 'f-1', type: 'folder', title: 'Chapter One', expanded: true, children: ['A', 'B', 'C', 'D'].map((letter) => (
      { id: `s-${letter}`, type: 'scene', title: `Card ${letter}`, content: '<p>x</p>' })) },
    { id: 'f-2', type: 'folder', title: 'Chapter Two', expanded: true, children: [] },
  ]);
  const app = await openBookInEditor(items);
  try {
    const page = app.page;
    // Titles cut short, and the width of each row's actions, by title.
    const cut = () => page.evaluate(() => [...document.querySelectorAll('#binder-tree .binder-row')]
      .filter((row) => row.querySelector('.binder-row-title').scrollWidth > row.querySelector('.binder-row-title').clientWidth)
      .map((row) => row.querySelector('.binder-row-title').textContent));
    const actionWidth = (id) => page.evaluate((itemId) => document.querySelector(`[data-binder-item-id="${itemId}"] .binder-row-actions`).getBoundingClientRect().width, id);
    for (const width of [1280, 1600]) {
      await page.setViewportSize({ width, height: 900 });
      await page.mouse.move(width - 5, 895);
      assert.deepEqual(await cut(), [], `at ${width} px`);
      assert.equal(await actionWidth('s-B'), 0, `at ${width} px`);
    }
    // Shown on hover and with the focus in the row.
    await rowFor(page, 's-B').hover();
    assert.ok(await actionWidth('s-B') > 20);
    await page.mouse.move(1595, 895);
    await page.evaluate(() => document.querySelector('[data-binder-item-id="s-C"] [data-binder-action="delete"]').focus());
    assert.ok(await actionWidth('s-C') > 20);
  } finally {
    await app.stop();
  }
});
