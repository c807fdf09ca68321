// Saving on the main page: the autosave, the save indicator, the close guard
// and the failures around them.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, closeBrowser, waitUntil } from './harness.mjs';
import { DRIVE_OFF, RECORDING_SAVE_BOOK, forwardToHost, waitForStartup, waitForCloseGuard, book, record, bookFiles, seedAndRestart } from './page-helpers.mjs';

after(closeBrowser);

const OPEN_BOOK = record(book('book-1', { title: 'Draft', modifiedAt: 5, items: [{ id: 's-1', type: 'scene', title: 'One', content: '<p>x</p>' }] }));

// One stored book served by a stub, writes recorded and stored for real.
const bookStubs = (extra = {}) => ({
  ...DRIVE_OFF,
  load_books: `() => [${JSON.stringify(OPEN_BOOK)}]`,
  save_book: RECORDING_SAVE_BOOK,
  ...extra,
});

// A save_book whose calls wait until the test settles them, in order.
const HELD_SAVE_BOOK = `(args) => new Promise((resolve, reject) => {
  (window.__held ??= []).push({ args, resolve, reject });
})`;

// A save_book that records the call and answers at once.
const INSTANT_SAVE_BOOK = `(args) => { (window.__saves ??= []).push(args); return Promise.resolve(null); }`;

const indicator = (page) => page.evaluate(() => document.getElementById('save-indicator-text').textContent);
const saveCount = (page) => page.evaluate(() => (window.__saves ?? []).length);

async function openApp(stubs) {
  const app = await startApp({ stubs });
  await waitForStartup(app.page);
  return app;
}

// Keys typed at the given times (ms after the first, on the page's clock),
// each changing the title; the clock then runs on to `until`.
async function typeOnClock(page, times, until) {
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 1000);
  let now = 0;
  for (const [key, at] of times.entries()) {
    await page.clock.runFor(at - now);
    now = at;
    await page.evaluate((n) => { manuscriptData.title = `Draft ${n}`; scheduleAutosave(); }, key);
    assert.equal(await indicator(page), 'Saving...');
  }
  await page.clock.runFor(until - now);
}

const writtenTitles = (page) => page.evaluate(() => (window.__saves ?? []).map((s) => JSON.parse(s.book).book.title));

test('a burst of typing gives one save, 500 ms after the last keystroke', async () => {
  const app = await openApp(bookStubs());
  try {
    const page = app.page;
    await typeOnClock(page, [0, 150, 300, 450], 949);
    assert.equal(await saveCount(page), 0);
    await page.clock.runFor(1);
    await waitUntil(async () => (await saveCount(page)) === 1);
    const saves = await page.evaluate(() => window.__saves.map((s) => [s.bookId, JSON.parse(s.book).book.title, s.passphrase]));
    assert.deepEqual(saves, [['book-1', 'Draft 3', null]]);
  } finally {
    await app.stop();
  }
});

// Typing without a pause still writes the book at the latest a second after
// its first change not written yet: a key every 200 ms from 0 to 2,800 ms
// is written at 1,000 ms (keys 0 to 4), 2,000 ms (5 to 9) and 3,000 ms.
test('typing without a pause is written at the latest a second after its first unsaved change', async () => {
  const app = await openApp(bookStubs({ save_book: INSTANT_SAVE_BOOK }));
  try {
    const times = Array.from({ length: 15 }, (_, key) => key * 200);
    await typeOnClock(app.page, times, 3000);
    await waitUntil(async () => (await indicator(app.page)) === 'Saved');
    assert.deepEqual(await writtenTitles(app.page), ['Draft 4', 'Draft 9', 'Draft 14']);
    await app.page.clock.runFor(5000);
    assert.equal(await saveCount(app.page), 3);
  } finally {
    await app.stop();
  }
});

// While the author types, the changes wait for the next write: the icon
// stands still (a turning icon draws a frame after frame between keys), and
// so it does through a quick write; it turns once a write runs long.
test('the saving icon turns only while a write runs long, not while the changes wait for it', async () => {
  const app = await openApp(bookStubs({ save_book: HELD_SAVE_BOOK }));
  try {
    const page = app.page;
    await page.evaluate(() => switchMainView('editor'));
    const icon = () => page.evaluate(() => {
      const element = document.querySelector('#save-indicator [data-save-icon="saving"]');
      return { shown: !element.classList.contains('hidden'), animation: getComputedStyle(element).animationName };
    });
    // The clock stands still until the autosave is due, however busy the machine.
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1000);
    await page.evaluate(() => { manuscriptData.title = 'Draft 2'; scheduleAutosave(); });
    assert.equal(await indicator(page), 'Saving...');
    assert.deepEqual(await icon(), { shown: true, animation: 'none' });
    await page.clock.runFor(500);
    await waitUntil(() => page.evaluate(() => (window.__held ?? []).length === 1));
    assert.deepEqual(await icon(), { shown: true, animation: 'none' });
    await page.clock.runFor(700);
    assert.deepEqual(await icon(), { shown: true, animation: 'spin' });
    await page.evaluate(() => window.__held[0].resolve(null));
    await waitUntil(async () => (await indicator(page)) === 'Saved');
    assert.equal(await page.evaluate(() => document.getElementById('save-indicator').classList.contains('is-writing')), false);
  } finally {
    await app.stop();
  }
});

test('the indicator shows the final state of the newest request only', async () => {
  const app = await openApp(bookStubs({ save_book: HELD_SAVE_BOOK }));
  try {
    const page = app.page;
    const settle = (index, ok) => page.evaluate(([i, success]) => {
      const call = window.__held[i];
      if (success) call.resolve(null); else call.reject('disk full');
    }, [index, ok]);
    const heldCount = () => page.evaluate(() => (window.__held ?? []).length);

    // A failed write followed by a successful one ends "Saved"; the first
    // completion may not set a final state.
    await page.evaluate(() => { window.first = saveStateToStorage(); });
    await waitUntil(async () => (await heldCount()) === 1);
    await page.evaluate(() => { window.second = saveStateToStorage(); });
    await settle(0, false);
    await waitUntil(async () => (await heldCount()) === 2);
    assert.equal(await indicator(page), 'Saving...');
    await settle(1, true);
    assert.deepEqual(await page.evaluate(() => Promise.all([window.first, window.second])), [false, true]);
    assert.equal(await indicator(page), 'Saved');

    // Save-now while an autosave is pending: the immediate write leaves the
    // final word to the autosave.
    await page.evaluate(() => { scheduleAutosave(); window.now = saveStateToStorage(); });
    await waitUntil(async () => (await heldCount()) === 3);
    await settle(2, true);
    await page.evaluate(() => window.now);
    assert.equal(await indicator(page), 'Saving...');
    await waitUntil(async () => (await heldCount()) === 4);
    await settle(3, false);
    await waitUntil(async () => (await indicator(page)) === 'Save failed');

    // A save with no book open sends nothing and settles on the last write's outcome.
    await page.evaluate(() => { activeBookId = null; });
    assert.equal(await page.evaluate(() => saveStateToStorage()), false);
    assert.equal(await heldCount(), 4);
    assert.equal(await indicator(page), 'Save failed');
  } finally {
    await app.stop();
  }
});

// Changes made while a write runs wait for one write behind it: each newer
// request joins that waiting write, which then carries the newest changes.
test('while a write runs, at most one more write of the book waits, with the newest changes', async () => {
  const app = await openApp(bookStubs({ save_book: HELD_SAVE_BOOK }));
  try {
    const page = app.page;
    const held = () => page.evaluate(() => (window.__held ?? []).map((call) => JSON.parse(call.args.book).book.title));
    await page.evaluate(() => { manuscriptData.title = 'First'; window.answers = [saveStateToStorage()]; });
    await waitUntil(async () => (await held()).length === 1);
    await page.evaluate(() => {
      for (const title of ['Second', 'Third', 'Fourth']) {
        manuscriptData.title = title;
        window.answers.push(saveStateToStorage());
      }
    });
    await page.evaluate(() => window.__held[0].resolve(null));
    await waitUntil(async () => (await held()).length === 2);
    assert.deepEqual(await held(), ['First', 'Fourth']);
    await page.evaluate(() => window.__held[1].resolve(null));
    assert.deepEqual(await page.evaluate(() => Promise.all(window.answers)), [true, true, true, true]);
    assert.equal(await indicator(page), 'Saved');
    assert.equal((await held()).length, 2);
  } finally {
    await app.stop();
  }
});

// After a failed write (a full disk) the book is written again on its own,
// two, then four seconds later, until a write succeeds; then nothing more.
test('after a failed write, a book with unsaved changes is written again on its own, backing off', async () => {
  const app = await openApp(bookStubs({ save_book: `(args) => {
    (window.__saves ??= []).push(args);
    return window.__saves.length <= 2 ? Promise.reject('No space left on device (os error 28)') : Promise.resolve(null);
  }` }));
  try {
    const page = app.page;
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1000);
    await page.evaluate(() => { manuscriptData.title = 'Kept'; window.first = saveStateToStorage(); });
    assert.equal(await page.evaluate(() => window.first), false);
    assert.equal(await indicator(page), 'Save failed');
    await page.clock.runFor(1999);
    assert.equal(await saveCount(page), 1);
    await page.clock.runFor(1);
    await waitUntil(async () => (await saveCount(page)) === 2);
    await waitUntil(async () => (await indicator(page)) === 'Save failed');
    await page.clock.runFor(3999);
    assert.equal(await saveCount(page), 2);
    await page.clock.runFor(1);
    await waitUntil(async () => (await indicator(page)) === 'Saved');
    assert.deepEqual(await writtenTitles(page), ['Kept', 'Kept', 'Kept']);
    await page.clock.runFor(120000);
    assert.equal(await saveCount(page), 3);
  } finally {
    await app.stop();
  }
});

test('closing saves the pending changes, then the host closes the window', async () => {
  const app = await openApp({ ...DRIVE_OFF, save_book: RECORDING_SAVE_BOOK });
  try {
    const page = app.page;
    await page.evaluate((text) => zeltoBridge.invoke('save_book', { bookId: 'book-1', book: text, passphrase: null }), OPEN_BOOK);
    await app.restart();
    await waitForStartup(app.page);
    await waitForCloseGuard(app.page);
    // The edit and its autosave are pending when the close request comes
    // (in the same page task, so a slow machine cannot let the autosave run first).
    assert.equal(await app.requestClose({ edit: () => { manuscriptData.title = 'Closing title'; scheduleAutosave(); } }), true);
    await waitUntil(() => app.closedByHost());
    const saves = await app.page.evaluate(() => window.__saves.map((s) => JSON.parse(s.book).book.title));
    assert.deepEqual(saves, ['Closing title']);
    assert.deepEqual(bookFiles(app.dataDir), ['book-1.zpb']);

    await app.restart();
    await waitForStartup(app.page);
    assert.equal(await app.page.evaluate(() => books[0].title), 'Closing title');
  } finally {
    await app.stop();
  }
});

test('a failed save keeps the window open with an alert, and the next close tries again', async () => {
  const app = await openApp(bookStubs({ save_book: `(args) => { (window.__saves ??= []).push(args); return Promise.reject('disk full'); }` }));
  try {
    const page = app.page;
    const alerts = [];
    page.on('dialog', (dialog) => { alerts.push(dialog.message()); dialog.dismiss(); });
    await waitForCloseGuard(page);
    await page.evaluate(() => markBookUnsaved());
    await app.requestClose();
    await waitUntil(() => alerts.length === 1);
    // The alert names the reason the indicator shows.
    assert.equal(alerts[0], 'Could not close safely: The latest changes could not be saved: disk full. Your book is still open; check storage and retry.');
    const state = await page.evaluate(() => ({
      inert: document.body.inert,
      overlay: document.getElementById('app-loading').style.display,
      indicator: document.getElementById('save-indicator-text').textContent,
    }));
    assert.deepEqual(state, { inert: false, overlay: 'none', indicator: 'Save failed' });
    assert.equal(await page.evaluate(() => document.getElementById('save-indicator').getAttribute('data-tooltip')), 'disk full');
    assert.equal(await app.closedByHost(), false);

    const savesBefore = await saveCount(page);
    await app.requestClose();
    await waitUntil(() => alerts.length === 2);
    assert.ok((await saveCount(page)) > savesBefore);
    assert.equal(await app.closedByHost(), false);
  } finally {
    await app.stop();
  }
});

test('with no book open, closing waits for queued writes and closes even after a failed one', async () => {
  const app = await openApp({ ...DRIVE_OFF, save_book: HELD_SAVE_BOOK, load_books: `() => [${JSON.stringify(OPEN_BOOK)}]` });
  try {
    const page = app.page;
    await page.evaluate(() => { window.queued = saveStateToStorage(); activeBookId = null; });
    await waitUntil(() => page.evaluate(() => (window.__held ?? []).length === 1));
    await waitForCloseGuard(page);
    assert.equal(await app.requestClose(), true);
    assert.equal(await app.closedByHost(), false);
    await page.evaluate(() => window.__held[0].reject('disk full'));
    await waitUntil(() => app.closedByHost());
  } finally {
    await app.stop();
  }
});

test('saving, saved and a failed save look different; a failure shows its reason on hover and to screen readers', async () => {
  const app = await openApp(bookStubs({ save_book: `(args) => window.__failNext ? Promise.reject('disk full') : (${RECORDING_SAVE_BOOK})(args)` }));
  try {
    const page = app.page;
    await page.evaluate(() => switchMainView('editor'));
    const shown = () => page.evaluate(() => {
      const element = document.getElementById('save-indicator');
      return {
        text: element.textContent.replace(/\s+/g, ' ').trim(),
        icons: [...element.querySelectorAll('[data-save-icon]')].filter((icon) => !icon.classList.contains('hidden')).map((icon) => icon.getAttribute('data-save-icon')),
        warning: element.classList.contains('text-amber-700'),
        tooltip: element.getAttribute('data-tooltip'),
      };
    });
    // The stored book's loose document is put in a folder at start, and that
    // write may still run on a busy machine: its end is the first state.
    await waitUntil(async () => (await shown()).text !== 'Saving...');
    assert.deepEqual(await shown(), { text: 'Saved', icons: ['saved'], warning: false, tooltip: null });
    await page.evaluate(() => setSaveIndicator('saving'));
    assert.deepEqual(await shown(), { text: 'Saving...', icons: ['saving'], warning: false, tooltip: null });

    // A write the page asks for on its own beside the test's (a busy machine
    // delays them) leaves the final word to the last one: each state is read
    // once no write is left.
    const settled = async () => {
      await waitUntil(async () => (await shown()).text !== 'Saving...');
      return shown();
    };
    await page.evaluate(() => { window.__failNext = true; });
    assert.equal(await page.evaluate(() => saveStateToStorage()), false);
    assert.deepEqual(await settled(), { text: 'Save failed: disk full', icons: ['error'], warning: true, tooltip: 'disk full' });
    await page.hover('#save-indicator');
    assert.deepEqual(await page.evaluate(() => {
      const tip = document.getElementById('page-tooltip');
      return [tip.textContent, tip.matches(':popover-open')];
    }), ['disk full', true]);

    await page.evaluate(() => { window.__failNext = false; });
    assert.equal(await page.evaluate(() => saveStateToStorage()), true);
    assert.deepEqual(await settled(), { text: 'Saved', icons: ['saved'], warning: false, tooltip: null });
  } finally {
    await app.stop();
  }
});

test('saving reports failure when storage is not configured or the save queue cannot load', async () => {
  const unconfigured = await openApp(bookStubs({ storage_configured: '() => false' }));
  try {
    const page = unconfigured.page;
    assert.equal(await page.evaluate(() => saveStateToStorage()), false);
    assert.equal(await indicator(page), 'Save failed');
    assert.equal(await saveCount(page), 0);
    assert.equal(await page.evaluate(() => document.getElementById('book-library-grid').textContent), 'Your encrypted library is being prepared. Please try again.');
  } finally {
    await unconfigured.stop();
  }

  const app = await startApp({ stubs: bookStubs() });
  try {
    const messages = [];
    await app.page.route('**/save-coordinator.mjs', (route) => route.abort());
    app.page.on('console', (message) => messages.push(message.text()));
    await app.reload();
    await waitForStartup(app.page);
    assert.equal(await app.page.evaluate(() => saveStateToStorage()), false);
    assert.equal(await indicator(app.page), 'Save failed');
    assert.equal(await saveCount(app.page), 0);
    assert.ok(messages.some((text) => text.startsWith('Could not protect unsaved changes on close.')));
  } finally {
    await app.stop();
  }
});

test('a hidden page saves a pending autosave at once and sends nothing otherwise', async () => {
  const app = await openApp(bookStubs());
  try {
    const page = app.page;
    const hide = () => page.evaluate(() => {
      Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    await hide();
    assert.equal(await saveCount(page), 0);
    assert.equal(await page.evaluate(() => { manuscriptData.title = 'Hidden'; scheduleAutosave(); return autosaveTimer !== null; }), true);
    await hide();
    assert.equal(await page.evaluate(() => autosaveTimer), null);
    await waitUntil(async () => (await saveCount(page)) === 1);
    await waitUntil(async () => (await indicator(page)) === 'Saved');
    assert.equal(await page.evaluate(() => JSON.parse(window.__saves[0].book).book.title), 'Hidden');
  } finally {
    await app.stop();
  }
});

// Writes recorded by command, and made by the real host.
const recording = (command) => `(args) => { (window.__writes ??= []).push(${JSON.stringify(command)}); return (${forwardToHost(command)})(args); }`;

// A write after the first sends only the edits from the book's last written
// text; the host's file then holds the book the page has, whatever changed
// (an accented title, one emoji for another that shares its first half, a
// paragraph removed). A change too large for edits, or a host that no longer
// keeps the last text (another write of the book came between), gets the
// whole record.
test('writes after the first send only the changes, and the stored book is the page\'s', async () => {
  const app = await openApp(bookStubs({ save_book: recording('save_book'), save_book_edits: recording('save_book_edits') }));
  try {
    const page = app.page;
    await page.evaluate(() => openBook('book-1'));
    const steps = [
      ['the first write', () => { manuscriptData.title = 'Draft'; }],
      ['an accented title', () => { manuscriptData.title = 'Dräft \ud83d\ude00'; }],
      ['an emoji for another', () => { manuscriptData.title = 'Dräft \ud83d\ude01'; }],
      ['a paragraph added', () => { manuscriptData.items[0].content = '<p>x</p><p>Zwei \u00fcber</p>'; }],
      ['a paragraph removed', () => { manuscriptData.items[0].content = '<p>Zwei \u00fcber</p>'; }],
      ['a change larger than the record was', () => { manuscriptData.items[0].content = `<p>${'long '.repeat(4000)}</p>`; }],
      ['a small change after it', () => { manuscriptData.items[0].content = `<p>${'long '.repeat(3999)}end</p>`; }],
      ['after another write of the book', async () => {
        await zeltoBridge.invoke('save_book', { bookId: 'book-1', book: JSON.stringify({ book: { id: 'book-1', manuscript: {} } }), passphrase: null });
        manuscriptData.title = 'Once more';
      }],
    ];
    // (The other write is recorded too, before the page's last two.)
    const expected = ['save_book', 'save_book_edits', 'save_book_edits', 'save_book_edits', 'save_book_edits', 'save_book',
      'save_book_edits', 'save_book', 'save_book_edits', 'save_book'];
    for (const [what, change] of steps) {
      const stored = await page.evaluate(async (source) => {
        await (0, eval)(`(${source})`)();
        if (!(await saveStateToStorage())) throw new Error('the save failed');
        const text = await zeltoBridge.invoke('load_book', { bookId: 'book-1', passphrase: null });
        return [JSON.parse(text).book, JSON.parse(JSON.stringify(findOpenBook()))];
      }, change.toString());
      assert.deepEqual(stored[0], stored[1], what);
    }
    assert.deepEqual(await page.evaluate(() => window.__writes), expected);
  } finally {
    await app.stop();
  }
});

// The book open at start was read from its file: its first write sends the
// changes from the text it was read with, which the host takes while the
// file still holds that text. A file written since is written whole.
test('the first write after start sends only the changes from the text the book was read with', async () => {
  const app = await startApp({ stubs: { ...DRIVE_OFF, save_book: recording('save_book'), save_book_edits: recording('save_book_edits') } });
  try {
    const items = [{ id: 's-1', type: 'scene', title: 'One', content: `<p>${'words '.repeat(4000)}</p>` }];
    await seedAndRestart(app, [['book-1', record(book('book-1', { title: 'Draft', modifiedAt: 5, items }))]]);
    const cases = [
      ['the file as read', async () => {}, ['save_book_edits']],
      ['the file written since', async () => {
        const text = await zeltoBridge.invoke('load_book', { bookId: 'book-1', passphrase: null });
        await zeltoBridge.invoke('save_book', { bookId: 'book-1', book: text.replace('"Draft', '"Draft 0'), passphrase: null });
      }, ['save_book', 'save_book_edits', 'save_book']],
    ];
    for (const [what, before, expected] of cases) {
      if (what !== cases[0][0]) {
        await app.restart();
        await waitForStartup(app.page);
      }
      const [stored, open, writes] = await app.page.evaluate(async (source) => {
        await (0, eval)(`(${source})`)();
        manuscriptData.title = 'Draft 2';
        if (!(await saveStateToStorage())) throw new Error('the save failed');
        const text = await zeltoBridge.invoke('load_book', { bookId: 'book-1', passphrase: null });
        return [JSON.parse(text).book, JSON.parse(JSON.stringify(findOpenBook())), window.__writes];
      }, before.toString());
      assert.equal(open.title, 'Draft 2', what);
      assert.deepEqual(stored, open, what);
      assert.deepEqual(writes, expected, what);
    }
  } finally {
    await app.stop();
  }
});
