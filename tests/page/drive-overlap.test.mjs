// Two devices on one account where one acts while the other is mid-way,
// through the page against the fake Google server: a conflict answered after
// the other device's next edit reached Drive, a book removed from Drive and
// added back elsewhere, and a sync that fails where it was started.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useFakeGoogle } from './fake-google.mjs';
import {
  startDevice, driveMessage, bookWithText, driveCalls, clearDriveCalls, conflictDialogShown, overlayShown,
  storedBook, documentText, waitUntil, waitForOverlayGone,
  driveCommands, syncLibrary, editStoredBook, withTwoSyncedDevices as withTwoSyncedDevicesOn,
} from './drive-helpers.mjs';

const google = useFakeGoogle();

const commands = driveCommands;
const withTwoSyncedDevices = (account, books, body) => withTwoSyncedDevicesOn(google, account, books, body);

test('a conflict answered after the other device\'s next edit reached Drive is asked again, never applied blind', async () => {
  await withTwoSyncedDevices('late-answer@example.com', [bookWithText('book-k', 'Kestrel', 'First.')], async (a, b) => {
    await editStoredBook(a, 'book-k', 'A one.');
    assert.equal(await syncLibrary(a), 'Encrypted backups are synced to Google Drive.');
    await editStoredBook(b, 'book-k', 'B one.');
    await clearDriveCalls(b);
    const sync = b.evaluate(() => syncGoogleDrive());
    await waitUntil(() => conflictDialogShown(b));

    // While B's dialog waits, A types on and its sync reaches Drive.
    await editStoredBook(a, 'book-k', 'A one. A two.');
    assert.equal(await syncLibrary(a), 'Encrypted backups are synced to Google Drive.');

    await b.click('#drive-conflict-local');
    // Asked again, with what Drive holds now; nothing was written.
    await waitUntil(async () => (await commands(b)).length === 2 && (await conflictDialogShown(b)));
    assert.equal(documentText(await storedBook(a, 'book-k')), '<p>A one. A two.</p>');
    const files = await google.driveFiles('late-answer@example.com');
    assert.equal(files.length, 1);
    await b.click('#drive-conflict-remote');
    await sync;
    assert.deepEqual(await commands(b), ['sync_google_drive', 'resolve_google_drive_conflict book-k local',
      'resolve_google_drive_conflict book-k remote']);
    assert.equal(documentText(await storedBook(b, 'book-k')), '<p>A one. A two.</p>');
    assert.equal(await syncLibrary(a), 'Encrypted backups are synced to Google Drive.');
  });
});

test('a book removed from Drive and added back elsewhere reaches a device that changed nothing, with no question', async () => {
  await withTwoSyncedDevices('added-back@example.com', [bookWithText('book-m', 'Marten', 'First.')], async (a, b) => {
    await a.evaluate(() => removeBookFromGoogleDrive('book-m', 'Marten'));
    await a.evaluate(() => addBookToGoogleDrive('book-m', 'Marten'));
    await editStoredBook(a, 'book-m', 'Typed on A after adding it back.');
    assert.equal(await syncLibrary(a), 'Encrypted backups are synced to Google Drive.');

    await clearDriveCalls(b);
    const sync = b.evaluate(() => syncGoogleDrive());
    await waitUntil(async () => !(await overlayShown(b)) || (await conflictDialogShown(b)), { timeout: 30000 });
    assert.equal(await conflictDialogShown(b), false);
    await sync;
    assert.equal(await driveMessage(b), 'Remote changes were downloaded and your library is up to date.');
    assert.equal(documentText(await storedBook(b, 'book-m')), '<p>Typed on A after adding it back.</p>');
  });
});

test('a sync that fails is said where it was started, and stays readable in the Sync panel', async () => {
  const app = await startDevice(google, { books: [bookWithText('book-f', 'Falcon', 'First.')], account: 'offline@example.com' });
  try {
    const page = app.page;
    const notice = () => page.evaluate(() => {
      const box = document.getElementById('drive-sync-notice');
      return box.getClientRects().length > 0 ? document.getElementById('drive-sync-notice-text').textContent : null;
    });
    const failure = 'Google Drive sync failed: Google Drive file listing failed';
    for (const [button, where] of [['#google-drive-library-sync', 'library'], ['#google-drive-current-book-sync', 'top bar']]) {
      if (where === 'library') await page.evaluate(() => goHome());
      else await page.evaluate(() => openBook('book-f'));
      await google.script({ endpoint: 'list', status: 500, body: '{}' });
      await page.click(button);
      await waitForOverlayGone(page);
      assert.equal(await notice(), failure, where);
      // Opening the settings keeps the failure in the Sync panel's line.
      await page.evaluate(() => { openSettings(); setSettingsCategory('sync'); });
      assert.equal(await driveMessage(page), failure, where);
      await page.click('#drive-sync-notice-close');
      assert.equal(await notice(), null, where);
    }
    // The next sync that starts takes a stale notice away.
    await google.script({ endpoint: 'list', status: 500, body: '{}' });
    await page.evaluate(() => syncGoogleDrive());
    assert.equal(await notice(), failure);
    assert.equal(await syncLibrary(page), 'Encrypted backups are synced to Google Drive.');
    assert.equal(await notice(), null);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.stop();
  }
});
