// Syncing with Google Drive in the program's own window, against the fake
// Google server: the window program is the shipping shell and page with its
// Google requests sent to the fake and the sign-in page followed by a fake
// browser. The other device, where one is needed, is the page on a test host.
// Buttons are pressed with the real pointer and keys with real X key events.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { inspectProgram } from './webview-remote.mjs';
import { findWindow, pointer, waitUntil, withTestHost } from './display.mjs';
import { ROOT } from '../page/harness.mjs';
import { bookFiles, record } from '../page/page-helpers.mjs';
import { startFakeGoogle, useFakeGoogle } from '../page/fake-google.mjs';
import { bookWithText, documentText, editStoredBook, startDevice, storedBook, syncLibrary } from '../page/drive-helpers.mjs';

const BUILD = process.env.ZP_BUILD_DIR || join(ROOT, 'build');
const WINDOW_PROGRAM = join(BUILD, 'tests', 'fake_google', 'zp-window-fake-google');
const APP_ID = 'dad.azudoviveru.zevudod';

const SYNCED = 'Encrypted backups are synced to Google Drive.';
const DOWNLOADED = 'Remote changes were downloaded and your library is up to date.';

const google = useFakeGoogle();

// The window program on the fake Google, over a home folder of its own (with
// the given books stored first), signed in to the account.
async function startWindowDevice(google, account, books = []) {
  const home = mkdtempSync(join(tmpdir(), 'zp-drive-window-'));
  const data = join(home, 'data');
  if (books.length > 0) {
    await withTestHost(join(data, APP_ID), async (invoke) => {
      for (const entry of books) await invoke('save_book', { bookId: entry.id, book: record(entry), passphrase: null });
    });
  }
  let program;
  try {
    program = await inspectProgram({ HOME: home, XDG_DATA_HOME: data, XDG_CACHE_HOME: join(home, 'cache') },
      { program: WINDOW_PROGRAM, args: [google.url] });
  } catch (error) {
    rmSync(home, { recursive: true, force: true });
    throw error;
  }
  const device = windowDevice(program);
  // Each sync started in the page is counted, so that a press is known to
  // have started one.
  await program.evaluate('window.__syncsStarted = 0; listen(DRIVE_SYNC_STARTED, () => { window.__syncsStarted += 1; }); 0');
  const stop = async () => {
    await program.stop();
    rmSync(home, { recursive: true, force: true });
  };
  try {
    await waitUntil(() => device.overlayGone());
    await google.account(account);
    await google.consent('grant');
    const connected = await program.run(async () => {
      await signInGoogleDrive();
      return googleDriveConnected;
    });
    assert.equal(connected, true, 'the window signed in through the fake browser');
    return { ...device, dataDir: join(data, APP_ID), stop };
  } catch (error) {
    await stop();
    throw error;
  }
}

function windowDevice(program) {
  const { display } = program.x;
  const [windowId] = findWindow(display, 'Zelto Pennet');
  const shown = (selector) => program.evaluate(`(() => {
    const el = document.querySelector(${JSON.stringify(selector)});
    return Boolean(el) && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
  })()`);
  const device = {
    program,
    // A press of the real pointer on the middle of the element.
    async click(selector) {
      const at = await program.evaluate(`(() => {
        const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
        return r.width > 0 && r.height > 0 ? [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)] : null;
      })()`);
      assert.ok(at, `${selector} is shown to be pressed`);
      await pointer(display, windowId, [{ move: at }, { down: true }, { up: true }]);
    },
    // A real key press on the window, resolved once the page has had its key-up.
    async key(name, pageKey) {
      await program.evaluate(`window.__keyUps = 0; addEventListener('keyup', (event) => {
        if (event.key === ${JSON.stringify(pageKey)}) window.__keyUps += 1;
      }, { capture: true, once: true }); 0`);
      const env = { ...process.env, DISPLAY: display };
      execFileSync('xdotool', ['windowactivate', '--sync', windowId], { env });
      execFileSync('xdotool', ['key', '--clearmodifiers', name], { env });
      await waitUntil(() => program.evaluate('window.__keyUps >= 1'));
    },
    overlayGone: () => program.evaluate("document.getElementById('app-loading').style.display === 'none'"),
    conflictShown: () => shown('#drive-conflict-modal'),
    noticeText: async () => ((await shown('#drive-sync-notice'))
      ? program.evaluate("document.getElementById('drive-sync-notice-text').textContent") : null),
    driveMessage: () => program.evaluate("document.getElementById('google-drive-message').textContent"),
    // The first document's stored text of the book, read back from its file.
    storedText: (bookId) => program.run(async (id) => {
      const texts = await zeltoBridge.invoke('load_books', { passphrase: null });
      const found = texts.map((text) => JSON.parse(text)).find((entry) => entry.book.id === id);
      return found ? found.book.manuscript.items[0].children[0].content : null;
    }, bookId),
    // Edits the first document in memory and stores it, as an edit here would.
    edit: (bookId, text) => program.run(async ([id, content]) => {
      const book = findBook(id);
      book.manuscript.items[0].children[0].content = `<p>${content}</p>`;
      await saveBookSnapshot(book);
    }, [bookId, text]),
    // Presses a sync button and waits until the sync it started has ended
    // or stopped at the conflict dialog. (The overlay is shown as the sync
    // starts and hidden as it ends.)
    async pressSync(selector) {
      const started = await program.evaluate('window.__syncsStarted');
      await device.click(selector);
      await waitUntil(() => program.evaluate(`window.__syncsStarted > ${started}`));
      await waitUntil(async () => (await device.overlayGone()) || (await device.conflictShown()));
    },
  };
  return device;
}

// A size as the conflict dialog shows it.
const shownSize = (bytes) => (bytes < 1024 ? `${bytes} bytes` : `${(bytes / 1024).toFixed(1)} KB`);

// The requests that wrote to Drive since the fake's log was last cleared.
const driveWrites = async () => (await google.requests())
  .filter((r) => r.method !== 'GET' && /^\/(upload\/)?drive\//.test(r.path))
  .map((r) => `${r.method} ${r.path}`);

test('in the window: a device that changed nothing takes a book added back elsewhere without a question; a real conflict names both sides and Enter takes neither', async () => {
  const account = 'window-two-devices@example.com';
  const a = await startDevice(google, { books: [bookWithText('book-m', 'Marten', 'First.')], account });
  let b = null;
  try {
    assert.equal(await syncLibrary(a.page), SYNCED);
    b = await startWindowDevice(google, account);
    await b.pressSync('#google-drive-library-sync');
    assert.equal(await b.driveMessage(), DOWNLOADED);
    assert.equal(await b.storedText('book-m'), '<p>First.</p>');

    // A takes the book out of Drive, adds it back (a Drive file of a new
    // id), types on and syncs.
    const [before] = await google.driveFiles(account);
    await a.page.evaluate(() => removeBookFromGoogleDrive('book-m', 'Marten'));
    await a.page.evaluate(() => addBookToGoogleDrive('book-m', 'Marten'));
    await editStoredBook(a.page, 'book-m', 'Typed on A after adding it back.');
    assert.equal(await syncLibrary(a.page), SYNCED);
    const [readded] = await google.driveFiles(account);
    assert.notEqual(readded.id, before.id);

    // B, unchanged since its last sync, syncs from its window: no question,
    // A's text on B's book file, and Drive untouched by B.
    await google.clear();
    await b.pressSync('#google-drive-library-sync');
    assert.equal(await b.conflictShown(), false);
    assert.equal(await b.driveMessage(), DOWNLOADED);
    assert.equal(await b.storedText('book-m'), '<p>Typed on A after adding it back.</p>');
    assert.deepEqual(await driveWrites(), []);
    assert.deepEqual(await google.driveFiles(account), [readded]);

    // Both edit: B's sync asks, showing each side's time of change and size.
    await editStoredBook(a.page, 'book-m', 'A again.');
    assert.equal(await syncLibrary(a.page), SYNCED);
    const [onDrive] = await google.driveFiles(account);
    await b.edit('book-m', 'B meanwhile.');
    await google.clear();
    await b.pressSync('#google-drive-library-sync');
    assert.equal(await b.conflictShown(), true);
    const dialog = await b.program.evaluate(`({
      sides: [...document.querySelectorAll('#drive-conflict-sides li')].map((row) => row.textContent),
      focused: document.activeElement && document.activeElement.id,
    })`);
    const [bookFile] = bookFiles(b.dataDir);
    const here = statSync(join(b.dataDir, '.zelto-books', bookFile)).size;
    // Each row: the side, when it changed (a date, not "unknown") and its size.
    assert.deepEqual(dialog.sides.map((row) => /^(.+): changed \S.*, ([0-9.]+ (?:bytes|KB))$/.exec(row)?.slice(1, 3) ?? row),
      [['This device', shownSize(here)], ['Google Drive', shownSize(onDrive.size)]]);
    assert.ok(!['drive-conflict-local', 'drive-conflict-remote'].includes(dialog.focused), `focus on ${dialog.focused}`);

    // Enter, pressed as the author would, takes no choice: the dialog stays
    // and nothing is written on either side.
    await b.key('Return', 'Enter');
    assert.equal(await b.conflictShown(), true);
    assert.deepEqual(await driveWrites(), []);
    assert.equal(await b.storedText('book-m'), '<p>B meanwhile.</p>');

    await b.click('#drive-conflict-remote');
    await waitUntil(async () => (await b.overlayGone()) && !(await b.conflictShown()));
    assert.equal(await b.storedText('book-m'), '<p>A again.</p>');
    assert.deepEqual(await driveWrites(), []);
    assert.equal(await syncLibrary(a.page), SYNCED);
    assert.equal(documentText(await storedBook(a.page, 'book-m')), '<p>A again.</p>');
    assert.deepEqual(a.errors, []);
  } finally {
    await b?.stop();
    await a.stop();
  }
});

test('in the window: a failed sync is said in the library and the top bar where it was started, and kept in the Sync panel', async () => {
  // A fake of this test's own, so that Google can be made unreachable.
  const offline = await startFakeGoogle();
  let b = null;
  try {
    b = await startWindowDevice(offline, 'window-offline@example.com', [bookWithText('book-f', 'Falcon', 'First.')]);
    for (const [button, where, fail, failure] of [
      ['#google-drive-library-sync', 'library', () => offline.script({ endpoint: 'list', status: 500, body: '{}' }),
        /^Google Drive sync failed: Google Drive file listing failed$/],
      ['#google-drive-current-book-sync', 'top bar', () => offline.stop(),
        /^Google Drive sync failed: .+: Couldn't connect to server$/],
    ]) {
      await b.program.run(async (view) => {
        if (view === 'library') goHome();
        else await openBook('book-f');
      }, where);
      await fail();
      await b.pressSync(button);
      assert.match(await b.noticeText() ?? '(no notice)', failure, where);
      // Opening the settings keeps the failure in the Sync panel's line.
      await b.program.run(async () => { openSettings(); setSettingsCategory('sync'); });
      assert.match(await b.driveMessage(), failure, where);
      // The notice goes once the page has had the press of its close button.
      await b.click('#drive-sync-notice-close');
      await waitUntil(async () => (await b.noticeText()) === null);
    }
  } finally {
    await b?.stop();
    await offline.stop();
  }
});
