// The library view and the book lifecycle on the main page, over real storage.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, closeBrowser, waitUntil } from './harness.mjs';
import {
  DRIVE_OFF, RECORDING_SAVE_BOOK, forwardToHost, waitForStartup, waitForCloseGuard, book, record, seedAndRestart, bookFiles, pageState,
} from './page-helpers.mjs';

after(closeBrowser);

// The stored records, read back through the host's own load command.
const storedBooks = async (page) => {
  const texts = await page.evaluate(() => zeltoBridge.invoke('load_books', { passphrase: null }));
  return texts.map((text) => JSON.parse(text).book).sort((a, b) => a.id.localeCompare(b.id));
};

const cardTitles = (page) => page.evaluate(() => [...document.querySelectorAll('#book-library-grid .book-card:not([hidden]) .book-card-title')].map((el) => el.textContent));
// Types a search; the cards follow once the field has drawn it.
const search = async (page, query) => {
  await page.fill('#home-search', query);
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
};
const saveCount = (page) => page.evaluate(() => (window.__saves ?? []).length);
const indicator = (page) => page.evaluate(() => document.getElementById('save-indicator-text').textContent);
const shown = (page, id) => page.evaluate((elementId) => !document.getElementById(elementId).classList.contains('hidden'), id);

async function openApp(stubs = {}) {
  const app = await startApp({ stubs: { ...DRIVE_OFF, ...stubs } });
  await waitForStartup(app.page);
  return app;
}

async function createBookThroughModal(page, title) {
  await page.click('#btn-new-book');
  assert.equal(await shown(page, 'new-book-modal'), true);
  await page.fill('#new-book-title', title);
  await page.click('#new-book-form button[type=submit]');
}

async function renameOpenBook(page, title, finish) {
  await page.click('#binder-book-rename');
  await page.fill('#binder-book-title-input', title);
  await finish();
  assert.equal(await shown(page, 'binder-book-title-input'), false);
  assert.equal(await shown(page, 'binder-book-rename'), true);
}

test('books are created, copied, renamed and deleted, and the files on disk follow', async () => {
  const app = await openApp({ save_book: RECORDING_SAVE_BOOK });
  try {
    const page = app.page;
    await createBookThroughModal(page, '  Atlas  ');
    await waitUntil(async () => (await storedBooks(page)).length === 1);
    let state = await page.evaluate(() => ({ activeView, title: document.getElementById('project-title').textContent, modal: document.getElementById('new-book-modal').classList.contains('hidden') }));
    assert.deepEqual(state, { activeView: 'editor', title: 'Atlas', modal: true });
    const [atlas] = await storedBooks(page);
    assert.equal(atlas.title, 'Atlas');
    assert.deepEqual(atlas.manuscript.items.map((item) => item.rootSection), ['character', 'location', 'notes', 'research']);

    // A title of spaces only still submits and makes an untitled book.
    await page.click('#btn-home');
    await createBookThroughModal(page, '   ');
    await waitUntil(async () => (await storedBooks(page)).length === 2);
    assert.deepEqual((await storedBooks(page)).map((b) => b.title).sort(), ['Atlas', 'Untitled book']);

    // Copy Atlas after giving it a document and export presets.
    await page.evaluate((id) => {
      const source = books.find((b) => b.id === id);
      source.manuscript.items[0].children.push({ id: 'r-character-1', type: 'reference', referenceType: 'character', title: 'Mara', content: '<p>Analyst</p>' });
      source.exportPresets = [{ name: 'Print' }];
    }, atlas.id);
    await page.click('#btn-home');
    await page.getByRole('button', { name: 'Copy Atlas', exact: true }).click();
    await waitUntil(async () => (await storedBooks(page)).length === 3);
    const copy = (await storedBooks(page)).find((b) => b.title === 'Atlas (Copy)');
    assert.ok(copy);
    assert.equal(await page.evaluate(() => activeBookId), copy.id);
    assert.equal(copy.exportPresets, undefined);
    const source = await page.evaluate((id) => books.find((b) => b.id === id).manuscript, atlas.id);
    const ids = (items) => JSON.stringify(items, ['id', 'children']);
    assert.equal(ids(copy.manuscript.items), ids(source.items));
    assert.equal(copy.manuscript.title, 'Atlas (Copy)');
    // Nothing is shared: a change to the copy leaves the source alone.
    assert.equal(await page.evaluate((id) => { manuscriptData.items[0].children[0].title = 'Changed'; return books.find((b) => b.id === id).manuscript.items[0].children[0].title; }, atlas.id), 'Mara');

    // Rename the open copy: Enter and leaving the field commit; Escape and an empty title keep the old one.
    await renameOpenBook(page, 'Atlas Reborn', () => page.press('#binder-book-title-input', 'Enter'));
    await waitUntil(async () => (await storedBooks(page)).some((b) => b.title === 'Atlas Reborn'));
    const savesAfterRename = await saveCount(page);
    await renameOpenBook(page, 'Nope', () => page.press('#binder-book-title-input', 'Escape'));
    await renameOpenBook(page, '   ', () => page.locator('#binder-book-title-input').blur());
    assert.equal(await saveCount(page), savesAfterRename);
    assert.equal(await page.evaluate(() => document.getElementById('binder-book-title').textContent), 'Atlas Reborn');
    await renameOpenBook(page, 'Atlas Again', () => page.locator('#binder-book-title-input').blur());
    await waitUntil(async () => (await storedBooks(page)).some((b) => b.id === copy.id && b.title === 'Atlas Again'));
    assert.equal(await page.evaluate(() => document.getElementById('project-title').textContent), 'Atlas Again');

    // Deleting a book that is not open removes its file and saves the open
    // book again, which then heads the grid.
    await page.evaluate((id) => { books.find((b) => b.id === id).modifiedAt = 1; }, copy.id);
    await page.click('#btn-home');
    await page.getByRole('button', { name: 'Delete Untitled book', exact: true }).click();
    assert.deepEqual(await page.evaluate(() => [document.getElementById('delete-modal-title').textContent, document.getElementById('delete-item-name').textContent]),
      ['Delete book?', '\u201cUntitled book\u201d']);
    await page.click('#delete-modal-confirm');
    await waitUntil(async () => (await storedBooks(page)).length === 2);
    await waitUntil(async () => (await cardTitles(page))[0] === 'Atlas Again');
    assert.equal(await shown(page, 'delete-modal'), false);
    assert.match(await page.locator('.book-card').first().locator('.book-card-meta').textContent(), /^0 documents · Edited just now$/);

    // Deleting the open book leaves no book open; opening another then saves no previous book.
    await page.getByRole('button', { name: 'Delete Atlas Again', exact: true }).click();
    await page.click('#delete-modal-confirm');
    await waitUntil(async () => (await storedBooks(page)).length === 1);
    state = await pageState(page);
    assert.equal(state.activeBookId, null);
    assert.equal(state.projectTitle, 'No book open');
    assert.deepEqual(state.books.map((b) => b.title), ['Atlas']);
    assert.deepEqual(bookFiles(app.dataDir), [`${atlas.id}.zpb`]);
    const savesBeforeOpen = await saveCount(page);
    await page.getByRole('button', { name: 'Open Atlas', exact: true }).click();
    await waitUntil(() => page.evaluate(() => activeView === 'editor'));
    assert.equal(await saveCount(page), savesBeforeOpen);

    await app.restart();
    await waitForStartup(app.page);
    assert.deepEqual(await cardTitles(app.page), ['Atlas']);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.stop();
  }
});

test('the grid lists books newest first, searches titles and describes each book', async () => {
  const app = await openApp();
  try {
    const scene = (id, title, content) => ({ id, type: 'scene', title, content });
    await seedAndRestart(app, [
      ['book-a', record(book('book-a', { title: 'Tidal Lines', modifiedAt: 100, items: [{ id: 'f-1', type: 'folder', title: 'Act', children: [scene('s-1', 'Only', '<p>Waves <em>rise</em></p>')] }] }))],
      ['book-b', record(book('book-b', { title: 'Night Train', modifiedAt: 300, items: [{ id: 'f-1', type: 'folder', title: 'Act', children: [scene('s-1', 'First', '<p>a</p>'), scene('s-2', '', '')] }] }))],
      ['book-c', record(book('book-c', { title: 'Tiled Roof', modifiedAt: 200 }))],
    ]);
    const page = app.page;
    assert.deepEqual(await cardTitles(page), ['Night Train', 'Tiled Roof', 'Tidal Lines']);
    const cards = await page.evaluate(() => [...document.querySelectorAll('.book-card')].map((card) => ({
      preview: [card.querySelector('.book-card-preview-title').textContent, card.querySelector('.book-card-preview-content').textContent],
      meta: card.querySelector('.book-card-meta').textContent.split(' · ')[0],
      open: card.querySelector('.book-card-open').getAttribute('aria-label'),
    })));
    assert.deepEqual(cards, [
      { preview: ['Untitled document', 'No writing on this page yet.'], meta: '2 documents', open: 'Open Night Train' },
      { preview: ['Last page', 'No writing yet.'], meta: '0 documents', open: 'Open Tiled Roof' },
      { preview: ['Only', 'Waves rise'], meta: '1 document', open: 'Open Tidal Lines' },
    ]);

    const searches = [
      ['  TI ', ['Tiled Roof', 'Tidal Lines'], '2 books'],
      ['roof', ['Tiled Roof'], '1 book'],
      // Cards come back before and after one still shown, in their order.
      ['', ['Night Train', 'Tiled Roof', 'Tidal Lines'], '3 books'],
      ['t', ['Night Train', 'Tiled Roof', 'Tidal Lines'], '3 books'],
      ['ti', ['Tiled Roof', 'Tidal Lines'], '2 books'],
      ['zzz', [], '0 books'],
      ['', ['Night Train', 'Tiled Roof', 'Tidal Lines'], '3 books'],
    ];
    // The search shows the cards already drawn: none is drawn again, and none
    // leaves the grid. A key changes only the cards whose match it changes
    // (their hidden state) and the count when its text changes: one that
    // changes no match changes nothing on the page.
    await page.evaluate(() => {
      document.querySelectorAll('.book-card').forEach((card) => { card.__drawn = true; });
      window.__changes = [];
      // A card by its book, the message by its part (it has no id of its own).
      const name = (node) => (node.nodeType === Node.TEXT_NODE ? `text of ${name(node.parentElement)}` : node.dataset.bookId || node.id || 'message');
      new MutationObserver((records) => window.__changes.push(...records.map((record) => `${name(record.target)} ${record.attributeName || record.type}`)))
        .observe(document.getElementById('view-home'), { subtree: true, childList: true, attributes: true, characterData: true });
    });
    const changes = () => page.evaluate(() => window.__changes.splice(0).sort());
    let before = ['Night Train', 'Tiled Roof', 'Tidal Lines'];
    for (const [query, titles, count] of searches) {
      await search(page, query);
      assert.deepEqual(await cardTitles(page), titles, query);
      assert.equal((await pageState(page)).count, count, query);
      assert.equal(await page.evaluate(() => [...document.querySelectorAll('.book-card')].every((card) => card.__drawn)), true, query);
      const ids = { 'Night Train': 'book-b', 'Tiled Roof': 'book-c', 'Tidal Lines': 'book-a' };
      const flipped = Object.keys(ids).filter((title) => before.includes(title) !== titles.includes(title)).map((title) => `${ids[title]} hidden`);
      const message = (before.length === 0) !== (titles.length === 0) ? ['message hidden', 'message childList'] : [];
      const counted = before.length !== titles.length ? ['book-library-count childList'] : [];
      assert.deepEqual(await changes(), [...counted, ...flipped, ...message].sort(), query);
      before = titles;
    }
    // Keys typed within one frame: the grid keeps what it shows until the
    // field has drawn them, then shows the last search once.
    const typedTogether = await page.evaluate(async () => {
      const field = document.getElementById('home-search');
      const titles = () => [...document.querySelectorAll('#book-library-grid .book-card:not([hidden]) .book-card-title')].map((el) => el.textContent);
      for (const query of ['roof', 'night']) {
        field.value = query;
        field.dispatchEvent(new Event('input', { bubbles: true }));
      }
      const atOnce = titles();
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      return { atOnce, after: titles(), changes: window.__changes.splice(0).sort() };
    });
    assert.deepEqual(typedTogether, {
      atOnce: ['Night Train', 'Tiled Roof', 'Tidal Lines'],
      after: ['Night Train'],
      changes: ['book-a hidden', 'book-c hidden', 'book-library-count childList'],
    });
    await search(page, 'zzz');
    const state = await pageState(page);
    assert.deepEqual([state.grid, state.count], ['No books match your search.', '0 books']);
    // A book that changes while a search is typed is drawn under the search.
    await page.evaluate(() => { books.find((b) => b.id === 'book-c').title = 'Zzz Roof'; announce('library-changed'); });
    assert.deepEqual(await cardTitles(page), ['Zzz Roof']);
    await page.click('.book-card:not([hidden]) .book-card-open');
    await waitUntil(async () => (await pageState(page)).activeBookId === 'book-c');
  } finally {
    await app.stop();
  }
});

// A card shows one line of a title: a stored title of megabytes is cut for
// display (laying it out in full held the page for seconds), while the
// search still reads all of it.
test('a card shows the start of a very long title, and the search still finds its end', async () => {
  const app = await openApp();
  try {
    const long = `Saga ${'of the long road '.repeat(2000)}needle`;
    const scene = { id: 's-1', type: 'scene', title: long, content: '<p>x</p>' };
    await seedAndRestart(app, [
      ['book-long', record(book('book-long', { title: long, modifiedAt: 100, items: [{ id: 'f-1', type: 'folder', title: 'Act', children: [scene] }] }))],
      ['book-short', record(book('book-short', { title: 'Short', modifiedAt: 300 }))],
    ]);
    const page = app.page;
    const shownTitle = `${long.slice(0, 200)}…`;
    const card = () => page.evaluate(() => {
      const element = document.querySelector('.book-card[data-book-id="book-long"]');
      return {
        title: element.querySelector('.book-card-title').textContent,
        preview: element.querySelector('.book-card-preview-title').textContent,
        labels: [...element.querySelectorAll('[aria-label]')].map((el) => el.getAttribute('aria-label')),
      };
    });
    const drawn = await card();
    assert.equal(drawn.title, shownTitle);
    assert.equal(drawn.preview, shownTitle);
    assert.ok(drawn.labels.length >= 3 && drawn.labels.every((label) => label.includes(shownTitle) && label.length < shownTitle.length + 40), drawn.labels.join('\n'));

    await search(page, 'NEEDLE');
    assert.deepEqual(await cardTitles(page), [shownTitle]);
    // The stored title itself is whole.
    assert.equal(await page.evaluate(() => books.find((b) => b.id === 'book-long').title.length), long.length);

    const cuts = await page.evaluate(() => [
      shortenForDisplay('short'),
      shortenForDisplay('abcdef', 6),
      shortenForDisplay('abcdefg', 6),
      // A character outside the basic plane is never split.
      shortenForDisplay('abcde\u{1F600}x', 6),
      shortenForDisplay(12345678, 4),
    ]);
    assert.deepEqual(cuts, ['short', 'abcdef', 'abcdef…', 'abcde…', '1234…']);
  } finally {
    await app.stop();
  }
});

test('opening another book is refused while the open book cannot be saved; a new book is then kept only if stored', async () => {
  const app = await openApp({ save_book: RECORDING_SAVE_BOOK });
  try {
    await seedAndRestart(app, [
      ['book-1', record(book('book-1', { title: 'Open one', modifiedAt: 200 }))],
      ['book-2', record(book('book-2', { title: 'Other', modifiedAt: 100 }))],
    ]);
    const page = app.page;
    const alerts = [];
    page.on('dialog', (dialog) => { alerts.push(dialog.message()); dialog.dismiss(); });
    // The open book has changes that cannot be stored.
    await page.evaluate(() => { window.__failingSaves = ['book-1']; markBookUnsaved(); });

    await page.getByRole('button', { name: 'Open Other', exact: true }).click();
    await waitUntil(() => alerts.length === 1);
    assert.deepEqual(alerts, ['Could not save the current book. Please resolve the save error before switching books.']);
    const state = await page.evaluate(() => ({
      activeBookId, activeView, inert: document.body.inert, overlay: document.getElementById('app-loading').style.display,
    }));
    assert.deepEqual(state, { activeBookId: 'book-1', activeView: 'home', inert: false, overlay: 'none' });

    // A new book that cannot be opened is stored on its own.
    await createBookThroughModal(page, 'Kept');
    await waitUntil(() => alerts.length === 2);
    await waitUntil(async () => (await storedBooks(page)).some((b) => b.title === 'Kept'));
    assert.equal(await page.evaluate(() => activeBookId), 'book-1');
    await waitUntil(async () => (await cardTitles(page)).includes('Kept'));

    // When even that save fails, the new book is left out of the library.
    await page.evaluate(() => { globalThis.__zeltoTestStubs.save_book = () => Promise.reject('disk full'); });
    await createBookThroughModal(page, 'Lost');
    await waitUntil(() => alerts.length === 3);
    await waitUntil(() => page.evaluate(() => !books.some((b) => b.title === 'Lost')));
    assert.equal((await cardTitles(page)).includes('Lost'), false);
    assert.equal((await storedBooks(page)).some((b) => b.title === 'Lost'), false);
    assert.equal(await indicator(page), 'Save failed');
  } finally {
    await app.stop();
  }
});

test('while storage is not configured, creating, opening and copying lead to the settings', async () => {
  const app = await openApp({ storage_configured: '() => false' });
  try {
    const page = app.page;
    const state = await pageState(page);
    assert.deepEqual([state.grid, state.count], ['Your encrypted library is being prepared. Please try again.', '0 books']);
    const actions = [
      () => page.click('#btn-new-book'),
      () => page.evaluate(() => openBook('book-1')),
      () => page.evaluate(() => copyBook('book-1')),
    ];
    for (const action of actions) {
      await action();
      assert.deepEqual(await page.evaluate(() => [document.body.classList.contains('settings-page'), document.getElementById('view-settings').classList.contains('hidden')]), [true, false]);
      assert.equal(await shown(page, 'new-book-modal'), false);
      await page.evaluate(() => closeSettings());
      assert.equal(await page.evaluate(() => activeView), 'home');
    }
  } finally {
    await app.stop();
  }
});

test('a hostile book title and document are shown as text with nothing run', async () => {
  const hostile = '<img src=x onerror="window.__pwned=1">Dusk';
  const app = await openApp();
  try {
    await seedAndRestart(app, [
      ['book-1', record(book('book-1', { title: hostile, modifiedAt: 5, items: [{ id: 'f-1', type: 'folder', title: 'Act', children: [
        { id: 's-1', type: 'scene', title: hostile, content: `<p>Calm</p><img src=x onerror="window.__pwned=2"><script>window.__pwned=3</script>` },
      ] }] }))],
    ]);
    const page = app.page;
    await page.evaluate(() => {
      window.__overlayTexts = [];
      new MutationObserver(() => window.__overlayTexts.push(document.getElementById('app-loading-text').textContent))
        .observe(document.getElementById('app-loading-text'), { childList: true, characterData: true, subtree: true });
    });
    const card = await page.evaluate(() => ({
      title: document.querySelector('.book-card-title').textContent,
      preview: [document.querySelector('.book-card-preview-title').textContent, document.querySelector('.book-card-preview-content').textContent],
      images: document.querySelectorAll('#book-library-grid img').length,
    }));
    assert.deepEqual(card, { title: hostile, preview: [hostile, 'Calm'], images: 0 });
    await page.getByRole('button', { name: `Delete ${hostile}`, exact: true }).click();
    assert.equal(await page.evaluate(() => document.getElementById('delete-item-name').textContent), `\u201c${hostile}\u201d`);
    await page.click('#delete-modal button:has-text("Cancel")');
    assert.equal(await shown(page, 'delete-modal'), false);
    await page.getByRole('button', { name: `Open ${hostile}`, exact: true }).click();
    await waitUntil(() => page.evaluate(() => activeView === 'editor'));
    assert.ok((await page.evaluate(() => window.__overlayTexts)).includes(`Opening ${hostile}…`));
    assert.equal(await page.evaluate(() => window.__pwned ?? null), null);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.stop();
  }
});

// save_book and delete_book calls wait for window.__gate (when set), are
// recorded in order in window.__calls, then go to the host.
const gatedCommand = (command) => `(args) => {
  (window.__calls ??= []).push(${JSON.stringify(command)} + ':' + args.bookId);
  return Promise.resolve(window.__gate).then(() => (${forwardToHost(command)})(args));
}`;

test('a deleted book is not written back by a save queued before or during its deletion', async () => {
  const app = await openApp({ save_book: gatedCommand('save_book'), delete_book: gatedCommand('delete_book') });
  try {
    await seedAndRestart(app, [
      ['book-1', record(book('book-1', { title: 'Doomed', modifiedAt: 200 }))],
      ['book-2', record(book('book-2', { title: 'Survivor', modifiedAt: 100 }))],
    ]);
    const page = app.page;
    await page.evaluate(() => { window.__gate = new Promise((resolve) => { window.__openGate = resolve; }); });
    // A save of the open book waits in the queue; the book is then deleted,
    // and saves are requested while the deletion runs.
    await page.evaluate(() => { saveStateToStorage(); });
    await page.getByRole('button', { name: 'Delete Doomed', exact: true }).click();
    await page.click('#delete-modal-confirm');
    await page.keyboard.press('Control+s');
    await page.evaluate(() => { saveStateToStorage(); window.__openGate(); });
    await waitUntil(() => page.evaluate(() => books.length === 1));
    await page.evaluate(async () => (await saveCoordinatorReady).drain());
    assert.deepEqual(await page.evaluate(() => window.__calls), ['save_book:book-1', 'delete_book:book-1']);
    assert.deepEqual(bookFiles(app.dataDir), ['book-2.zpb']);
    await app.restart();
    await waitForStartup(app.page);
    assert.deepEqual(await cardTitles(app.page), ['Survivor']);
  } finally {
    await app.stop();
  }
});

test('a failed deletion keeps the book and the modal, and reports the failure', async () => {
  const app = await openApp({ delete_book: "() => Promise.reject('Invalid book id')" });
  try {
    await seedAndRestart(app, [['book-1', record(book('book-1', { title: 'Stays', modifiedAt: 5 }))]]);
    const page = app.page;
    const warnings = [];
    page.on('console', (message) => { if (message.type() === 'warning') warnings.push(message.text()); });
    await page.getByRole('button', { name: 'Delete Stays', exact: true }).click();
    await page.click('#delete-modal-confirm');
    await waitUntil(async () => (await indicator(page)) === 'Save failed');
    assert.ok(warnings.some((text) => text.startsWith('Secure book deletion failed.')));
    assert.equal(await shown(page, 'delete-modal'), true);
    assert.deepEqual(await page.evaluate(() => [activeBookId, books.length, pendingBookId]), ['book-1', 1, 'book-1']);
    assert.deepEqual(await cardTitles(page), ['Stays']);
    assert.deepEqual(bookFiles(app.dataDir), ['book-1.zpb']);
  } finally {
    await app.stop();
  }
});

test('a book opened and left keeps its edited time and its place; an edited one is saved when left', async () => {
  const app = await openApp({ save_book: RECORDING_SAVE_BOOK });
  try {
    const hour = 60 * 60 * 1000;
    const items = [{ id: 'f-1', type: 'folder', title: 'Act', expanded: true, children: [{ id: 's-1', type: 'scene', title: 'One', content: '<p>x</p>' }] }];
    await seedAndRestart(app, [
      ['book-1', record(book('book-1', { title: 'Newer', modifiedAt: Date.now() - 2 * hour, items }))],
      ['book-2', record(book('book-2', { title: 'Older', modifiedAt: Date.now() - 5 * hour, items }))],
    ]);
    const page = app.page;
    const metas = () => page.evaluate(() => [...document.querySelectorAll('#book-library-grid .book-card')]
      .map((card) => [card.querySelector('.book-card-title').textContent, card.querySelector('.book-card-meta').textContent.split(' · ')[1]]));
    const open = async (title) => {
      await page.evaluate(() => goHome());
      await page.getByRole('button', { name: `Open ${title}`, exact: true }).click();
      await waitUntil(() => page.evaluate((t) => activeView === 'editor' && getBookTitle(findOpenBook()) === t, title));
    };

    await open('Older');
    await open('Newer');
    await open('Older');
    await page.evaluate(() => goHome());
    assert.deepEqual(await metas(), [['Newer', 'Edited 2h ago'], ['Older', 'Edited 5h ago']]);
    assert.equal(await saveCount(page), 0);

    // An edit marks the book; leaving it saves it once, and it moves up.
    await open('Older');
    await page.fill('#primary-title-input', 'Renamed');
    assert.equal(await page.evaluate(() => hasUnsavedChanges('book-2')), true);
    await open('Newer');
    // Its autosave may have run first; either way only the edited book is written.
    const written = await page.evaluate(() => window.__saves.map((s) => s.bookId));
    assert.ok(written.length >= 1 && written.every((id) => id === 'book-2'), String(written));
    assert.equal(await page.evaluate(() => hasUnsavedChanges('book-2')), false);
    await page.evaluate(() => goHome());
    assert.deepEqual(await metas(), [['Older', 'Edited just now'], ['Newer', 'Edited 2h ago']]);

    // Closing with nothing unsaved writes nothing and closes.
    await waitForCloseGuard(page);
    await app.requestClose();
    await waitUntil(() => app.closedByHost());
    assert.equal(await saveCount(page), written.length);
  } finally {
    await app.stop();
  }
});
