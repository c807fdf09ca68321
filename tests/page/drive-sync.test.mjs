// Synchronising from the page against the fake Google server: the automatic
// sync's timing (fake timers), the one-sync-at-a-time lock, conflicts asked
// one by one, and two devices on one account, where a book open and
// untouched on one device takes the other's edit without a false conflict.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useFakeGoogle } from './fake-google.mjs';
import {
  startDevice, driveMessage, autoSyncStatus, waitForOverlayGone, bookWithText, driveCalls, driveCallTimes, clearDriveCalls,
  conflictDialogShown, overlayShown, editorText, storedBook, documentText, typeInOpenDocument, waitUntil, holdsFor,
  driveCommands, syncLibrary, editStoredBook, withTwoSyncedDevices as withTwoSyncedDevicesOn,
} from './drive-helpers.mjs';

const google = useFakeGoogle();

const commands = driveCommands;
const withTwoSyncedDevices = (account, books, body) => withTwoSyncedDevicesOn(google, account, books, body);

test('automatic sync runs once, ten seconds after the last save; an excluded or blocked book cancels or starts nothing', async () => {
  const app = await startDevice(google, {
    books: [bookWithText('book-a', 'Anchor', 'A.', 2), bookWithText('book-b', 'Buoy', 'B.', 1)],
    account: 'timer@example.com',
  });
  try {
    const page = app.page;
    await page.evaluate(() => setGoogleDriveAutoSync(true));
    assert.equal(await page.evaluate(() => activeBookId), 'book-a');
    // Fake timers, paused: time moves only when the test moves it.
    await page.clock.install();
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    const start = await page.evaluate(() => Date.now());
    const save = () => page.evaluate(() => saveStateToStorage());

    // Saves at 0 s and 6 s: one sync, at 16 s.
    await save();
    assert.equal(await autoSyncStatus(page), '“Anchor” will sync after 10 seconds of inactivity.');
    await page.clock.runFor(6000);
    await save();
    await page.clock.runFor(9999);
    assert.deepEqual(await commands(page), []);
    await page.clock.runFor(1);
    await waitUntil(async () => (await autoSyncStatus(page)) === '“Anchor” is synced to Google Drive.');
    assert.deepEqual(await commands(page), ['sync_google_drive_book book-a']);
    assert.deepEqual((await driveCallTimes(page)).map((time) => time - start), [16000]);
    await page.clock.runFor(30000);
    assert.equal((await commands(page)).length, 1);

    // A save of an excluded book within the ten seconds cancels the pending sync.
    await clearDriveCalls(page);
    await page.evaluate(() => googleDriveExcludedBookIds.add('book-b'));
    await save();
    await page.clock.runFor(3000);
    await page.evaluate(() => saveBookSnapshot(findBook('book-b')));
    await page.clock.runFor(30000);
    assert.deepEqual(await commands(page), []);
    await save();
    await page.clock.runFor(10000);
    await waitUntil(async () => (await commands(page)).length === 1);

    // Turning automatic sync off cancels a pending sync.
    await clearDriveCalls(page);
    await save();
    await page.evaluate(() => setGoogleDriveAutoSync(false));
    await page.clock.runFor(30000);
    assert.deepEqual(await commands(page), []);
    assert.equal(await autoSyncStatus(page), 'Automatic sync is off on this device.');
  } finally {
    await app.stop();
  }
});

test('an automatic sync that meets a conflict pauses that book until a manual sync has settled it', async () => {
  const app = await startDevice(google, {
    books: [bookWithText('book-a', 'Anchor', 'A.')],
    account: 'paused@example.com',
    stubs: {
      sync_google_drive_book: "(args) => { (window.__driveCalls ??= []).push(['sync_google_drive_book', args, Date.now()]); return { downloaded: 0, conflicts: [{ book_id: args.bookId, title: 'Anchor' }] }; }",
      resolve_google_drive_conflict: "(args) => { (window.__driveCalls ??= []).push(['resolve_google_drive_conflict', args, Date.now()]); return null; }",
    },
  });
  try {
    const page = app.page;
    await page.evaluate(() => setGoogleDriveAutoSync(true));
    await page.evaluate(() => runAutomaticGoogleDriveBookSync('book-a'));
    assert.equal(await autoSyncStatus(page), 'Sync paused for “Anchor”: it changed in both places. Use Sync current book to resolve it.');
    await page.clock.install();
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    await page.evaluate(() => saveStateToStorage());
    await page.clock.runFor(30000);
    assert.deepEqual(await commands(page), ['sync_google_drive_book book-a']);
    assert.equal(await page.evaluate(() => googleDriveAutoSyncTimer), null);

    // The manual book sync asks, and the book syncs automatically again.
    assert.equal(await page.evaluate(() => activeBookId), 'book-a');
    const manual = page.evaluate(() => syncCurrentBook());
    await waitUntil(() => conflictDialogShown(page));
    await page.click('#drive-conflict-local');
    await manual;
    assert.equal(await driveMessage(page), 'Choose the version to keep for this book.');
    assert.equal(await page.evaluate(() => googleDriveAutoSyncBlockedBookIds.has('book-a')), false);
    await page.evaluate(() => saveStateToStorage());
    assert.equal(await autoSyncStatus(page), '“Anchor” will sync after 10 seconds of inactivity.');
  } finally {
    await app.stop();
  }
});

test('one sync at a time: a request shares the running sync only when that sync covers it', async () => {
  const app = await startDevice(google, {
    books: [bookWithText('book-a', 'Anchor', 'A.', 2), bookWithText('book-b', 'Buoy', 'B.', 1)],
    account: 'lock@example.com',
  });
  const page = app.page;
  try {
    await page.evaluate(() => setGoogleDriveAutoSync(true));
    assert.equal(await syncLibrary(page), 'Encrypted backups are synced to Google Drive.');
    const autoSync = (id) => `runAutomaticGoogleDriveBookSync('${id}')`;
    const cases = [
      // [what runs first, what is asked meanwhile, every sync that ran, the message then]
      ['library during a book sync waits, then runs', autoSync('book-a'), 'syncGoogleDrive()',
        ['sync_google_drive_book book-a', 'sync_google_drive'], 'Encrypted backups are synced to Google Drive.'],
      ['the same book shares the running sync', autoSync('book-a'), 'syncCurrentBook()',
        ['sync_google_drive_book book-a']],
      ['a save after the sync started is not in it', autoSync('book-a'), 'saveStateToStorage().then(() => syncCurrentBook())',
        ['sync_google_drive_book book-a', 'sync_google_drive_book book-a']],
      ['another book waits, then runs', autoSync('book-a'), autoSync('book-b'),
        ['sync_google_drive_book book-a', 'sync_google_drive_book book-b']],
      ['a book during a library sync shares it', 'syncGoogleDrive()', autoSync('book-b'),
        ['sync_google_drive']],
    ];
    for (const [name, first, second, expected, message] of cases) {
      await clearDriveCalls(page);
      await google.hold('list');
      await page.evaluate(`window.__first = ${first}; undefined`);
      await waitUntil(() => google.held('list'));
      await page.evaluate(`window.__second = ${second}; undefined`);
      // The second request has reached the lock and must not have started a sync.
      const runningOnly = JSON.stringify(expected.slice(0, 1));
      await holdsFor(`${name}: no sync started behind the lock`, async () => JSON.stringify(await commands(page)) === runningOnly, 200);
      await google.release('list');
      await page.evaluate(() => Promise.all([window.__first, window.__second]));
      assert.deepEqual(await commands(page), expected, name);
      assert.equal(await page.evaluate(() => googleDriveSyncPromise), null, name);
      if (message) assert.equal(await driveMessage(page), message, name);
    }
  } finally {
    await google.release('list');
    await app.stop();
  }
});

test('conflicts of a library sync are asked one by one, in the host order, each answer sent before the next question', async () => {
  const account = 'conflicts@example.com';
  const books = [bookWithText('book-x', 'Xylo', 'Original X.', 2), bookWithText('book-y', 'Yarrow', 'Original Y.', 1)];
  await withTwoSyncedDevices(account, books, async (a, b) => {
    for (const id of ['book-x', 'book-y']) {
      await editStoredBook(b, id, `B edit of ${id}.`);
      await editStoredBook(a, id, `A edit of ${id}.`);
    }
    assert.equal(await syncLibrary(b), 'Encrypted backups are synced to Google Drive.');

    await clearDriveCalls(a);
    const sync = a.evaluate(() => syncGoogleDrive());
    await waitUntil(() => conflictDialogShown(a));
    const first = await a.evaluate(() => {
      const box = document.querySelector('#drive-conflict-modal > div').getBoundingClientRect();
      const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return {
        message: document.getElementById('drive-conflict-message').textContent,
        sides: [...document.querySelectorAll('#drive-conflict-sides li')].map((row) => row.textContent.replace(/changed .*, ([0-9.]+ (KB|bytes))$/, 'changed …, $1')),
        focus: document.activeElement.id,
        aboveOverlay: document.getElementById('drive-conflict-modal').contains(top),
        overlay: document.getElementById('app-loading').style.display,
      };
    });
    assert.equal(first.sides.length, 2);
    assert.match(first.sides[0], /^This device: changed …, [0-9.]+ (KB|bytes)$/);
    assert.match(first.sides[1], /^Google Drive: changed …, [0-9.]+ (KB|bytes)$/);
    delete first.sides;
    // Each choice drops the other side's text: the focus is on the dialog,
    // so Enter alone takes neither.
    assert.deepEqual(first, {
      message: '“Xylo” changed both here and in Google Drive. The version you choose will replace the other copy.',
      focus: 'drive-conflict-panel', aboveOverlay: true, overlay: 'flex',
    });
    // Neither Enter nor Escape closes it; only a choice does.
    await a.keyboard.press('Enter');
    await a.keyboard.press('Escape');
    assert.equal(await conflictDialogShown(a), true);
    assert.deepEqual(await commands(a), ['sync_google_drive']);

    await a.click('#drive-conflict-local');
    await waitUntil(async () => (await a.evaluate(() => document.getElementById('drive-conflict-message').textContent)).startsWith('“Yarrow”'));
    assert.deepEqual(await commands(a), ['sync_google_drive', 'resolve_google_drive_conflict book-x local']);
    await a.click('#drive-conflict-remote');
    await sync;
    assert.deepEqual(await commands(a), ['sync_google_drive', 'resolve_google_drive_conflict book-x local', 'resolve_google_drive_conflict book-y remote']);
    assert.equal(await driveMessage(a), 'Choose the version to keep for each conflicting book.');
    assert.equal(await overlayShown(a), false);
    // The library was read again: the kept versions are the ones in memory.
    assert.deepEqual(await a.evaluate(() => ['book-x', 'book-y'].map((id) => findBook(id).manuscript.items[0].children[0].content)),
      ['<p>A edit of book-x.</p>', '<p>B edit of book-y.</p>']);

    // The other device takes the kept versions; no side reports anything more.
    assert.equal(await syncLibrary(b), 'Remote changes were downloaded and your library is up to date.');
    assert.equal(documentText(await storedBook(b, 'book-x')), '<p>A edit of book-x.</p>');
    assert.equal(documentText(await storedBook(b, 'book-y')), '<p>B edit of book-y.</p>');
    assert.equal(await syncLibrary(a), 'Encrypted backups are synced to Google Drive.');
    assert.equal(await syncLibrary(b), 'Encrypted backups are synced to Google Drive.');
    assert.deepEqual(await google.violations(), []);
  });
});

test('two devices: a book open and untouched takes the other device\'s edit, with no conflict', async () => {
  const account = 'two-devices@example.com';
  await withTwoSyncedDevices(account, [bookWithText('book-t', 'Tide', 'Original.')], async (a, b, deviceA, deviceB) => {
    // Device B edits the book and syncs it from the top bar.
    await b.evaluate(() => openBook('book-t'));
    await typeInOpenDocument(b, ' Edited on B.');
    await b.click('#google-drive-current-book-sync');
    await waitForOverlayGone(b);
    assert.equal(await driveMessage(b), 'This book is synced to Google Drive.');

    // Device A has the book open and has not touched it.
    await a.evaluate(() => openBook('book-t'));
    assert.equal(await a.evaluate(() => hasUnsavedChanges()), false);
    await clearDriveCalls(a);
    await a.click('#google-drive-current-book-sync');
    await waitUntil(async () => !(await overlayShown(a)) || (await conflictDialogShown(a)), { timeout: 30000 });
    assert.equal(await conflictDialogShown(a), false);
    assert.equal(await driveMessage(a), 'The newer Google Drive version was downloaded.');
    assert.deepEqual(await commands(a), ['sync_google_drive_book book-t']);
    assert.equal(await a.evaluate(() => activeBookId), 'book-t');
    assert.equal(await editorText(a), 'Original. Edited on B.');

    // The same through "Sync library", the other way round.
    await typeInOpenDocument(a, ' And on A.');
    assert.equal(await syncLibrary(a), 'Encrypted backups are synced to Google Drive.');
    assert.equal(await b.evaluate(() => hasUnsavedChanges()), false);
    assert.equal(await syncLibrary(b), 'Remote changes were downloaded and your library is up to date.');
    assert.equal(await editorText(b), 'Original. Edited on B. And on A.');
    assert.deepEqual(deviceA.errors.concat(deviceB.errors), []);
  });
});

test('adding a book back over a newer Drive copy asks which version to keep, and never overwrites it unasked', async () => {
  const account = 'add-back@example.com';
  await withTwoSyncedDevices(account, [bookWithText('book-r', 'Return', 'First.')], async (a, b) => {
    // Device A takes the book out of Drive; device B, which still backs it
    // up, puts it back with an edit.
    await a.evaluate(() => removeBookFromGoogleDrive('book-r', 'Return'));
    assert.equal(await driveMessage(a), 'Removed “Return” from Google Drive. Your local book is unchanged.');
    await editStoredBook(b, 'book-r', 'Edited on B.');
    assert.equal(await syncLibrary(b), 'Encrypted backups are synced to Google Drive.');

    await clearDriveCalls(a);
    const adding = a.evaluate(() => addBookToGoogleDrive('book-r', 'Return'));
    await waitUntil(() => conflictDialogShown(a));
    assert.deepEqual(await commands(a), ['add_google_drive_book book-r']);
    assert.equal(await a.evaluate(() => document.getElementById('drive-conflict-message').textContent),
      '“Return” changed both here and in Google Drive. The version you choose will replace the other copy.');
    await a.click('#drive-conflict-remote');
    await adding;
    assert.deepEqual(await commands(a), ['add_google_drive_book book-r', 'resolve_google_drive_conflict book-r remote']);
    assert.equal(await driveMessage(a), 'Added “Return” to Google Drive. It will be included in future library syncs.');
    assert.equal(documentText(await storedBook(a, 'book-r')), '<p>Edited on B.</p>');
    assert.deepEqual(await a.evaluate(() => [...googleDriveExcludedBookIds]), []);
    assert.equal(await syncLibrary(a), 'Encrypted backups are synced to Google Drive.');
  });
});
