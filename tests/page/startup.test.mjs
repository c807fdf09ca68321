// Start-up of the main page: restoring the library from the stored book
// records and migrating the legacy one-file library.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, closeBrowser, waitUntil } from './harness.mjs';
import {
  DRIVE_OFF, RECORDING_SAVE_BOOK, waitForStartup, book, record, seedAndRestart, bookFiles, pageState,
} from './page-helpers.mjs';

after(closeBrowser);

const HOSTILE_TITLE = '<img src=x onerror="window.__pwned=1">Dusk & "Dawn"';

test('restore opens the newest book, applies its settings and shows titles as text', async () => {
  // A failing Drive query is reported but must not keep the library from loading.
  const app = await startApp({ stubs: { google_drive_connected: "() => Promise.reject('Drive status unavailable')" } });
  try {
    const hostile = book('book-3', { title: HOSTILE_TITLE, modifiedAt: 300, items: [{ id: 's-1', type: 'scene', title: 'One', content: '<p>a b</p>' }] });
    await seedAndRestart(app, [
      ['book-1', record(book('book-1', { modifiedAt: 100 }), { theme: 'forest-light', macros: [{ abbreviation: 'old', text: 'older macro' }] })],
      ['book-2', record({ id: 'book-2', title: 'No manuscript', modifiedAt: 900 })],
      ['book-3', record(hostile, {
        typography: { bodyFont: 'Lato', bodySize: '15px', titleFont: 'Arial' },
        theme: 'obsidian-dark',
        macros: [null, { abbreviation: '/sig', text: ' Ann ' }, { abbreviation: 'sig', text: 'dup' }],
      })],
    ]);
    const page = app.page;
    const state = await pageState(page);
    assert.equal(state.activeBookId, 'book-3');
    assert.deepEqual(state.books.map((b) => b.id).sort(), ['book-1', 'book-3']);
    assert.equal(state.projectTitle, HOSTILE_TITLE);
    assert.match(state.grid, /Dusk & "Dawn"/);
    assert.equal(state.count, '2 books');
    // The Drive failure is reported without hiding the restored cards.
    assert.equal(state.indicator, 'Save failed');
    assert.equal(state.libraryRecoveryError, 'Unable to restore the encrypted library: Drive status unavailable');
    assert.doesNotMatch(state.grid, /Unable to restore/);

    const details = await page.evaluate(() => ({
      pwned: window.__pwned ?? null,
      images: document.querySelectorAll('img').length,
      binderTitle: document.getElementById('binder-book-title').textContent,
      typography: typographySettings,
      theme: getCurrentTheme(),
      dark: document.documentElement.classList.contains('dark'),
      macros: textMacros,
      roots: manuscriptData.items.filter((item) => item.rootSection).map((item) => item.title),
      selected: activeItemId,
    }));
    assert.deepEqual(details, {
      pwned: null,
      images: 0,
      binderTitle: HOSTILE_TITLE,
      typography: { bodyFont: 'Lato', bodySize: '18px', titleFont: 'Merriweather', titleSize: '28px', titleWeight: '700' },
      theme: 'obsidian-dark',
      dark: true,
      macros: [{ abbreviation: 'sig', text: 'Ann' }],
      roots: ['Character', 'Location', 'Notes', 'Research'],
      selected: 's-1',
    });
  } finally {
    await app.stop();
  }
});

test('a newest record without settings keeps the theme and empties the macros', async () => {
  const app = await startApp({ stubs: DRIVE_OFF });
  try {
    await seedAndRestart(app, [
      ['book-1', record(book('book-1', { modifiedAt: 1 }), { theme: 'spruce-dark', macros: [{ abbreviation: 'a', text: 'b' }] })],
      ['book-2', record(book('book-2', { modifiedAt: 2 }))],
    ]);
    const state = await app.page.evaluate(() => ({ activeBookId, theme: getCurrentTheme(), macros: textMacros, indicator: document.getElementById('save-indicator-text').textContent }));
    assert.deepEqual(state, { activeBookId: 'book-2', theme: 'warm-light', macros: [], indicator: 'Saved' });
  } finally {
    await app.stop();
  }
});

test('an empty library shows no message and saves nothing; a failing load is shown in the grid', async () => {
  const app = await startApp({ stubs: { ...DRIVE_OFF, save_book: RECORDING_SAVE_BOOK } });
  try {
    await waitForStartup(app.page);
    const state = await pageState(app.page);
    assert.equal(state.grid, 'No books match your search.');
    assert.equal(state.count, '0 books');
    assert.equal(state.projectTitle, 'No book open');
    assert.equal(await app.page.evaluate(() => (window.__saves ?? []).length), 0);
  } finally {
    await app.stop();
  }

  const failing = await startApp({ stubs: { ...DRIVE_OFF, load_books: "() => Promise.reject('No readable books were found. Unavailable legacy backup: a.zpb, <b>.zpb')" } });
  try {
    await waitForStartup(failing.page);
    const state = await pageState(failing.page);
    assert.equal(state.grid, 'Unable to restore the encrypted library: No readable books were found. Unavailable legacy backup: a.zpb, <b>.zpb');
    assert.equal(state.indicator, 'Save failed');
  } finally {
    await failing.stop();
  }
});

test('a record whose manuscript is not an object is skipped; the others open and take new items', async () => {
  const malformed = (id, manuscript) => JSON.stringify({ book: { id, title: `Broken ${id}`, manuscript, modifiedAt: 50 } });
  const records = [record(book('book-1', { title: 'Whole', modifiedAt: 5 })), malformed('book-2', 'text'), malformed('book-3', [1]), malformed('book-4', 7)];
  const app = await startApp({ stubs: { ...DRIVE_OFF, save_book: RECORDING_SAVE_BOOK, load_books: `() => ${JSON.stringify(records)}` } });
  try {
    await waitForStartup(app.page);
    const state = await pageState(app.page);
    assert.deepEqual([state.books, state.activeBookId, state.count], [[{ id: 'book-1', title: 'Whole' }], 'book-1', '1 book']);
    await app.page.evaluate(() => { switchMainView('editor'); addReferenceFromBinderMenu('character'); });
    assert.equal(await app.page.evaluate(() => findItemById(activeItemId).title), 'New Character');
    assert.deepEqual(app.errors, []);
  } finally {
    await app.stop();
  }
});

// Stubs that note each call of a command, and whether the start-up's own
// code had begun by then.
const noting = (command, answer) => `() => {
  (window.__asks ??= []).push(['${command}', performance.getEntriesByName('start-up:asking-host').length > 0]);
  return ${answer};
}`;

test('the start-up asks its storage and Drive questions, the legacy library and the books in outline once, before its modules run, and takes those answers; the whole books come after; a later restore asks anew', async () => {
  const records = JSON.stringify([record(book('book-1', { title: 'Early', modifiedAt: 5 }))]);
  const drive = ['google_sign_in_configured', 'google_drive_connected', 'google_drive_excluded_books', 'google_drive_auto_sync_enabled'];
  // The small questions first: an answer asked after the books would wait behind theirs.
  const early = [['storage_configured', false], ...drive.map((command) => [command, false]), ['load_legacy_book', false], ['load_books', false, 'outline']];
  const cases = [
    // The books' whole texts are asked for once the library is shown.
    ['storage ready', 'true', [...early, ['load_books', true, 'whole']], '1 book'],
    // The books were asked for too, and are not taken.
    ['storage not ready', 'false', early, '0 books'],
  ];
  const driveStubs = {
    google_sign_in_configured: noting('google_sign_in_configured', 'true'),
    google_drive_connected: noting('google_drive_connected', 'false'),
    google_drive_excluded_books: noting('google_drive_excluded_books', '["book-1"]'),
    google_drive_auto_sync_enabled: noting('google_drive_auto_sync_enabled', 'true'),
  };
  for (const [label, ready, asks, count] of cases) {
    const loadBooks = `(args) => {
      (window.__asks ??= []).push(['load_books', performance.getEntriesByName('start-up:asking-host').length > 0, args.outline === true ? 'outline' : 'whole']);
      return ${records};
    }`;
    const app = await startApp({ stubs: { ...driveStubs, storage_configured: noting('storage_configured', ready), load_legacy_book: noting('load_legacy_book', 'null'), load_books: loadBooks } });
    try {
      await waitForStartup(app.page);
      assert.deepEqual(await app.page.evaluate(() => window.__asks), asks, label);
      assert.equal((await pageState(app.page)).count, count, label);
      assert.deepEqual(await app.page.evaluate(() => [googleDriveAutoSyncEnabled, [...googleDriveExcludedBookIds]]), [true, ['book-1']], label);
      if (ready === 'false') continue;
      await app.page.evaluate(() => restoreLibraryFromFolder());
      assert.deepEqual((await app.page.evaluate(() => window.__asks)).map(([command]) => command), [...asks.map(([command]) => command), 'load_books', 'load_legacy_book'], label);
      assert.deepEqual(app.errors, [], label);
    } finally {
      await app.stop();
    }
  }
});

test('the library is shown from the books in outline, and opening, copying or deleting a book waits for their whole texts', async () => {
  const text = (words) => `<p>${words}</p>`;
  const stored = (id, modifiedAt, content) => record(book(id, {
    title: `Title ${id}`, modifiedAt, items: [{ id: 's-1', type: 'scene', title: `Last of ${id}`, content }],
  }), { theme: 'obsidian-dark' });
  // The outline differs from the whole records only in its texts, here
  // marked so that the test sees which one a card shows.
  const outline = JSON.stringify({ books: [stored('book-1', 1, text('outline one')), stored('book-2', 2, text('outline two'))], leftOut: [] });
  const whole = JSON.stringify({ books: [stored('book-1', 1, text('whole one')), stored('book-2', 2, text('whole two'))], leftOut: [] });
  const cases = [
    // The whole books answered: cards, open book and actions from them.
    ['whole books', `() => (${whole})`, 'whole'],
    // Reading them fails: the failure replaces the cards.
    ['a failure', "() => Promise.reject('disk gone')", 'failure'],
  ];
  for (const [label, wholeAnswer, outcome] of cases) {
    const app = await startApp({ stubs: {
      ...DRIVE_OFF,
      save_book: RECORDING_SAVE_BOOK,
      // The whole books are held until the test lets them go.
      load_books: `(args) => args.outline ? (${outline})
        : new Promise((release) => { window.__releaseBooks = release; }).then(${wholeAnswer})`,
    } });
    try {
      await waitUntil(() => app.page.evaluate(() => document.getElementById('app-loading').style.display === 'none'
        && typeof window.__releaseBooks === 'function'));
      const shown = await pageState(app.page);
      assert.deepEqual([shown.books, shown.activeBookId, shown.count], [[], null, '2 books'], label);
      assert.match(shown.grid, /Last of book-2outline twoTitle book-2.*Last of book-1outline oneTitle book-1/, label);
      assert.equal(await app.page.evaluate(() => getCurrentTheme()), 'obsidian-dark', label);
      // Each action taken meanwhile waits for the books.
      await app.page.evaluate(() => {
        window.__done = [];
        const note = (name) => (value) => window.__done.push([name, value ?? null, books.length]);
        openBook('book-1').then(note('open'));
        copyBook('book-2').then(note('copy'));
        deleteBookFromLibrary('book-2');
      });
      await new Promise((resolve) => setTimeout(resolve, 100));
      assert.deepEqual(await app.page.evaluate(() => [window.__done, document.getElementById('delete-modal').classList.contains('hidden')]), [[], true], label);

      await app.page.evaluate(() => window.__releaseBooks());
      await waitForStartup(app.page);
      const state = await pageState(app.page);
      if (outcome === 'failure') {
        assert.deepEqual([state.books, state.count], [[], '0 books'], label);
        assert.equal(state.grid, 'Unable to restore the encrypted library: disk gone', label);
        assert.equal(state.indicator, 'Save failed', label);
        continue;
      }
      await waitUntil(() => app.page.evaluate(() => window.__done.length === 2));
      const after = await app.page.evaluate(() => ({
        done: window.__done.map(([name, value, count]) => [name, value, count > 0]),
        ids: books.map((b) => b.id),
        active: activeBookId,
        deleteAsked: document.getElementById('delete-item-name').textContent,
        grid: document.getElementById('book-library-grid').textContent,
      }));
      assert.deepEqual(after.done.map(([name, , read]) => [name, read]), [['open', true], ['copy', true]], label);
      assert.deepEqual(after.ids.slice(0, 2), ['book-1', 'book-2'], label);
      assert.equal(after.ids.length, 3, label);
      assert.equal(after.deleteAsked, '“Title book-2”', label);
      assert.doesNotMatch(after.grid, /outline/, label);
      assert.match(after.grid, /whole two/, label);
      assert.deepEqual(app.errors, [], label);
    } finally {
      await app.stop();
    }
  }
});

test('the library in outline draws the cards below the window after its first frame; the count and the search cover every book', async () => {
  const many = Array.from({ length: 40 }, (_, n) => record(book(`book-${n + 1}`, { title: `Volume ${n + 1}`, modifiedAt: n + 1 })));
  const app = await startApp({ stubs: {
    ...DRIVE_OFF,
    // The whole books are held: the library stays in outline.
    load_books: `(args) => args.outline ? ${JSON.stringify(many)} : new Promise(() => {})`,
  } });
  try {
    await waitUntil(() => app.page.evaluate(() => performance.getEntriesByName('start-up:library-frame-drawn').length > 0));
    const cards = () => app.page.evaluate(() => [...document.querySelectorAll('#book-library-grid .book-card')]
      .filter((card) => !card.hidden).map((card) => card.dataset.bookId));
    await waitUntil(async () => (await cards()).length === 40);
    const shown = await cards();
    // Newest first, the late ones after the first.
    assert.deepEqual(shown, Array.from({ length: 40 }, (_, n) => `book-${40 - n}`));
    assert.equal((await pageState(app.page)).count, '40 books');
    // The oldest book's card was drawn late; the search finds it.
    await app.page.fill('#home-search', 'volume 1');
    await waitUntil(async () => (await cards()).length === 11);
    assert.equal((await pageState(app.page)).count, '11 books');
    assert.deepEqual(app.errors, []);
  } finally {
    await app.stop();
  }
});

const LEGACY_LIBRARY = JSON.stringify({
  books: [
    book('book-1', { title: 'First', modifiedAt: 10 }),
    book('book-1', { title: 'Same id', modifiedAt: 20 }),
    book('bad id/..', { title: 'Bad id', modifiedAt: 30 }),
    null,
  ],
  activeBookId: 'bad id/..',
  settings: { theme: 'forest-light', macros: [{ abbreviation: 'tm', text: 'Migrated' }] },
});

const legacyStubs = (text) => ({
  ...DRIVE_OFF,
  save_book: RECORDING_SAVE_BOOK,
  load_legacy_book: `() => ${JSON.stringify(text)}`,
  delete_legacy_book: '() => { window.__legacyDeleted = true; return null; }',
});

test('legacy library: every book is stored under its own valid id, then the legacy file goes', async () => {
  const app = await startApp({ stubs: legacyStubs(LEGACY_LIBRARY) });
  try {
    const page = app.page;
    await waitForStartup(page);
    await waitUntil(() => page.evaluate(() => window.__legacyDeleted === true));
    const state = await page.evaluate(() => ({
      ids: books.map((b) => b.id),
      titles: books.map((b) => b.title),
      open: books.find((b) => b.id === activeBookId).title,
      theme: getCurrentTheme(),
      macros: textMacros.map((m) => m.abbreviation),
    }));
    assert.equal(state.ids.length, 3);
    assert.equal(new Set(state.ids).size, 3);
    assert.ok(state.ids.every((id) => /^[A-Za-z0-9_-]{1,128}$/.test(id)));
    assert.deepEqual(state.titles, ['First', 'Same id', 'Bad id']);
    assert.equal(state.open, 'Bad id');
    assert.equal(state.theme, 'forest-light');
    assert.deepEqual(state.macros, ['tm']);
    assert.deepEqual(bookFiles(app.dataDir), state.ids.map((id) => `${id}.zpb`).sort());
  } finally {
    await app.stop();
  }
});

test('legacy library: a failed save keeps the legacy file, and the next start stores the missing book', async () => {
  const text = JSON.stringify({ books: [book('book-1'), book('book-2'), book('book-3')], activeBookId: 'book-1' });
  const dataDir = mkdtempSync(join(tmpdir(), 'zp-legacy-'));
  const failingSave = RECORDING_SAVE_BOOK.replace('(window.__failingSaves ?? [])', "['book-2']");
  try {
    const first = await startApp({ dataDir, stubs: { ...legacyStubs(text), save_book: failingSave } });
    try {
      await waitForStartup(first.page);
      // Three books, then the open one again with the note of the book still waiting.
      await waitUntil(() => first.page.evaluate(() => (window.__saves ?? []).length === 4));
      await waitUntil(() => first.page.evaluate(() => document.getElementById('save-indicator-text').textContent === 'Save failed'));
      assert.deepEqual(bookFiles(dataDir), ['book-1.zpb', 'book-3.zpb']);
      assert.equal(await first.page.evaluate(() => window.__legacyDeleted ?? false), false);
    } finally {
      await first.stop();
    }

    const second = await startApp({ dataDir, stubs: legacyStubs(text) });
    try {
      await waitForStartup(second.page);
      await waitUntil(() => second.page.evaluate(() => window.__legacyDeleted === true));
      assert.deepEqual(bookFiles(dataDir), ['book-1.zpb', 'book-2.zpb', 'book-3.zpb']);
      const state = await second.page.evaluate(() => ({ ids: books.map((b) => b.id).sort(), saved: window.__saves.map((s) => s.bookId) }));
      assert.deepEqual(state, { ids: ['book-1', 'book-2', 'book-3'], saved: ['book-2'] });
    } finally {
      await second.stop();
    }
  } finally {
    rmSync(dataDir, { recursive: true, force: true });
  }
});

// Four legacy books, one of them with a refused id; one save fails at the
// first start, and the author deletes a migrated book before the next start.
test('legacy library: later starts migrate only the books never stored, once and under the same ids; a deleted book stays deleted', async () => {
  const text = JSON.stringify({
    books: [book('book-1', { title: 'First', modifiedAt: 10 }), book('bad id', { title: 'Invalid id', modifiedAt: 20 }),
      book('book-3', { title: 'Delete me later', modifiedAt: 30 }), book('book-4', { title: 'Fourth', modifiedAt: 40 })],
    activeBookId: 'book-1',
  });
  const dataDir = mkdtempSync(join(tmpdir(), 'zp-legacy-'));
  const failing = RECORDING_SAVE_BOOK.replace('(window.__failingSaves ?? [])', "['book-4']");
  const library = (page) => page.evaluate(() => books.map((b) => b.title).sort());
  try {
    const first = await startApp({ dataDir, stubs: { ...legacyStubs(text), save_book: failing } });
    try {
      await waitForStartup(first.page);
      await waitUntil(async () => bookFiles(dataDir).length === 3
        && await first.page.evaluate(() => document.getElementById('save-indicator-text').textContent === 'Save failed'));
      await first.page.evaluate(async () => {
        deleteBookFromLibrary(books.find((b) => b.title === 'Delete me later').id);
        await confirmDeleteItem();
      });
      await waitUntil(() => bookFiles(dataDir).length === 2);
      assert.equal(await first.page.evaluate(() => window.__legacyDeleted ?? false), false);
    } finally {
      await first.stop();
    }
    const expectedFiles = ['book-1.zpb', 'legacy-book-2.zpb'];
    assert.deepEqual(bookFiles(dataDir), expectedFiles);

    // The save still fails: nothing else is migrated, nothing comes back.
    const second = await startApp({ dataDir, stubs: { ...legacyStubs(text), save_book: failing } });
    try {
      await waitForStartup(second.page);
      await waitUntil(() => second.page.evaluate(() => (window.__saves ?? []).some((s) => s.bookId === 'book-4')));
      assert.deepEqual(await library(second.page), ['First', 'Fourth', 'Invalid id']);
      assert.deepEqual(bookFiles(dataDir), expectedFiles);
    } finally {
      await second.stop();
    }

    const third = await startApp({ dataDir, stubs: legacyStubs(text) });
    try {
      await waitForStartup(third.page);
      await waitUntil(() => third.page.evaluate(() => window.__legacyDeleted === true));
      assert.deepEqual(await library(third.page), ['First', 'Fourth', 'Invalid id']);
      assert.deepEqual(bookFiles(dataDir), ['book-1.zpb', 'book-4.zpb', 'legacy-book-2.zpb']);
    } finally {
      await third.stop();
    }
  } finally {
    rmSync(dataDir, { recursive: true, force: true });
  }
});
