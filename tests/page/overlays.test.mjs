// What opens over the page: dialogs keep the keyboard to themselves and give
// the focus back; open lists and menus close on any click outside them; the
// tooltips of the page behind an open menu or dialog stay hidden.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { closeBrowser } from './harness.mjs';
import { book, record, seedAndRestart } from './page-helpers.mjs';
import { openBookInEditor, itemsWithRoots } from './editor-helpers.mjs';

after(closeBrowser);

const ITEMS = itemsWithRoots([
  { id: 'f-1', type: 'folder', title: 'Act I', expanded: true, children: [
    { id: 's-1', type: 'scene', title: 'One', content: '<p>first</p>' },
    { id: 's-2', type: 'scene', title: 'Two', content: '<p>second</p>' }] },
  { id: 'f-2', type: 'folder', title: 'Act II', expanded: true, children: [
    { id: 's-3', type: 'scene', title: 'Three', content: '<p>third</p>' },
    { id: 's-4', type: 'scene', title: 'Four', content: '<p>fourth</p>' }] },
]);

const focusState = (page, dialogId) => page.evaluate((id) => {
  const active = document.activeElement;
  return {
    inside: Boolean(active && document.getElementById(id).contains(active)),
    label: active ? (active.getAttribute('aria-label') || active.id || active.textContent.trim()) : null,
  };
}, dialogId);

const isShown = (page, id) => page.evaluate((modalId) => !document.getElementById(modalId).classList.contains('hidden'), id);

test('a dialog keeps the keyboard: the page behind is inert, Tab stays inside, Escape cancels and the focus returns', async () => {
  const app = await openBookInEditor(ITEMS);
  try {
    await seedAndRestart(app, [
      ['book-1', record(book('book-1', { title: 'Draft', modifiedAt: 5, items: ITEMS }))],
      ['book-2', record(book('book-2', { title: 'Other', modifiedAt: 3, items: ITEMS }))],
    ]);
    const page = app.page;
    // Each case: how to reach the opener, the dialog, where the focus lands,
    // and what the cancel must leave behind.
    const cases = [
      { name: 'new book', view: 'home', opener: '#btn-new-book', dialog: 'new-book-modal', focus: 'new-book-title',
        after: () => page.evaluate(() => books.length === 2) },
      { name: 'delete book', view: 'home', opener: 'button[aria-label="Delete Draft"]', dialog: 'delete-modal', focus: 'Cancel',
        after: () => page.evaluate(() => pendingBookId === null && books.length === 2) },
      { name: 'delete item', view: 'editor', opener: 'button[aria-label="Delete Two"]', dialog: 'delete-modal', focus: 'Cancel',
        after: () => page.evaluate(() => pendingDeletionId === null && Boolean(findItemById('s-2'))) },
    ];
    for (const c of cases) {
      await page.evaluate((view) => (view === 'home' ? goHome() : switchMainView('editor')), c.view);
      // A binder row shows its actions while the pointer is over it.
      await page.hover(c.opener, { force: true });
      await page.focus(c.opener);
      await page.keyboard.press('Enter');
      assert.equal(await isShown(page, c.dialog), true, c.name);
      assert.deepEqual(await focusState(page, c.dialog), { inside: true, label: c.focus }, c.name);
      const opener = await page.evaluate((selector) => document.querySelector(selector).closest('[inert]') !== null, c.opener);
      assert.equal(opener, true, `${c.name}: the opener is inert behind the dialog`);
      for (let step = 0; step < 6; step += 1) {
        await page.keyboard.press(step % 2 ? 'Shift+Tab' : 'Tab');
        await page.keyboard.press('Tab');
        assert.equal((await focusState(page, c.dialog)).inside, true, `${c.name}: Tab ${step}`);
      }
      await page.keyboard.press('Escape');
      assert.equal(await isShown(page, c.dialog), false, `${c.name}: Escape cancels`);
      assert.equal(await c.after(), true, `${c.name}: nothing done`);
      assert.equal(await page.evaluate((selector) => document.activeElement === document.querySelector(selector), c.opener), true,
        `${c.name}: the focus is back on the opener`);
      assert.equal(await page.evaluate(() => document.querySelectorAll('[inert]').length), 0, `${c.name}: nothing left inert`);
    }

    // Another book's delete button cannot take the focus (nor so an Enter)
    // while the dialog is open: the dialog stays on the first book.
    await page.evaluate(() => goHome());
    await page.click('button[aria-label="Delete Draft"]');
    await page.evaluate(() => document.querySelector('button[aria-label="Delete Other"]').focus());
    assert.equal((await focusState(page, 'delete-modal')).inside, true);
    assert.deepEqual(await page.evaluate(() => [pendingBookId, document.getElementById('delete-item-name').textContent]), ['book-1', '\u201cDraft\u201d']);
    await page.click('#delete-modal button:has-text("Cancel")');
    assert.equal(await isShown(page, 'delete-modal'), false);
  } finally {
    await app.stop();
  }
});

test('open lists and the add menu close on a click anywhere outside, a binder row included', async () => {
  const app = await openBookInEditor(ITEMS);
  try {
    const page = app.page;
    const fontTrigger = '.custom-select--toolbar-font .custom-select-trigger';
    const listOpen = () => page.evaluate(() => document.querySelector('.custom-select-overlay') !== null);
    const menuOpen = () => page.evaluate(() => !document.getElementById('binder-add-menu').classList.contains('hidden'));

    await page.click(fontTrigger);
    assert.equal(await listOpen(), true);
    await page.click('[data-binder-item-id="s-2"]');
    assert.equal(await listOpen(), false, 'the row click closes the list');
    assert.equal(await page.evaluate(() => activeItemId), 's-2');

    await page.click('#binder-add-menu-toggle');
    assert.equal(await menuOpen(), true);
    // A row below the open menu.
    await page.click('[data-binder-item-id="s-4"]');
    assert.equal(await menuOpen(), false, 'the row click closes the menu');
    assert.equal(await page.getAttribute('#binder-add-menu-toggle', 'aria-expanded'), 'false');

    // A click inside keeps each open; Escape closes the menu.
    await page.click('#binder-add-menu-toggle');
    await page.click('#binder-add-menu [role="separator"]', { force: true });
    assert.equal(await menuOpen(), true);
    await page.keyboard.press('Escape');
    assert.equal(await menuOpen(), false);
  } finally {
    await app.stop();
  }
});

test('tooltips behind an open menu or dialog are hidden', async () => {
  const app = await openBookInEditor(ITEMS);
  try {
    const page = app.page;
    // The text of the page's tooltip while it is on screen, else null.
    const shownTip = () => page.evaluate(() => {
      const tip = document.getElementById('page-tooltip');
      return tip.matches(':popover-open') ? tip.textContent : null;
    });

    await page.hover('#binder-add-menu-toggle');
    assert.equal(await shownTip(), 'More add options');
    await page.click('#binder-add-menu-toggle');
    assert.equal(await shownTip(), null, 'hidden while its menu is open');
    await page.hover('[data-action="toggle-inspector"]');
    assert.equal(await shownTip(), null, 'a control behind the open menu shows none');
    await page.keyboard.press('Escape');
    await page.mouse.move(5, 700);
    await page.hover('[data-action="toggle-inspector"]');
    assert.equal(await shownTip(), 'Toggle Inspector', 'back once the menu is closed');

    await page.evaluate(() => goHome());
    await page.hover('button[aria-label="Delete Draft"]');
    assert.equal(await shownTip(), 'Delete');
    await page.evaluate(() => deleteBookFromLibrary('book-1'));
    assert.equal(await shownTip(), null, 'hidden while the dialog is open');
  } finally {
    await app.stop();
  }
});
