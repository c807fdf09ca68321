// The Drive screens against the fake Google server: the Sync panel's states,
// sign-in and disconnect, the automatic-sync switch, the permission dialog
// for a missing Drive scope, a connection lost behind the page's back, the
// card buttons that remove a book from Drive and add it again, and hostile
// titles and addresses shown as text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp } from './harness.mjs';
import { startFakeGoogle, useFakeGoogle } from './fake-google.mjs';
import { waitForStartup } from './page-helpers.mjs';
import {
  startDevice, signIn, driveMessage, autoSyncStatus, waitForOverlayGone, bookWithText, driveCalls, waitUntil,
} from './drive-helpers.mjs';

const google = useFakeGoogle();

const panelState = (page) => page.evaluate(() => {
  const $ = (id) => document.getElementById(id);
  const tip = (el) => el.getAttribute('data-tooltip') ?? el.getAttribute('title');
  return {
    signIn: [$('google-drive-sign-in').textContent.trim(), $('google-drive-sign-in').disabled, tip($('google-drive-sign-in'))],
    disconnectShown: !$('google-drive-disconnect').classList.contains('hidden'),
    sync: [$('google-drive-sync').disabled, tip($('google-drive-sync'))],
    librarySync: [$('google-drive-library-sync').disabled, tip($('google-drive-library-sync'))],
    bookSync: [$('google-drive-current-book-sync').disabled, tip($('google-drive-current-book-sync'))],
    autoSync: [$('google-drive-auto-sync').checked, $('google-drive-auto-sync').disabled],
    autoStatus: $('google-drive-auto-sync-status').textContent,
    pill: $('google-drive-account').classList.contains('hidden') ? null : $('google-drive-account').textContent,
    notice: !$('google-drive-reconnect-notice').classList.contains('hidden'),
    message: $('google-drive-message').textContent,
  };
});

test('signing in and out: the panel, the buttons and their texts in each state', async () => {
  const app = await startDevice(google, { books: [bookWithText('book-1', 'Harbour', 'Gulls.')] });
  try {
    const page = app.page;
    await page.evaluate(() => { openSettings(); setSettingsCategory('sync'); });
    assert.deepEqual(await panelState(page), {
      signIn: ['Sign in with Google', false, 'Connect Google Drive for encrypted backups'],
      disconnectShown: false,
      sync: [true, 'Connect Google Drive to sync your library'],
      librarySync: [true, 'Connect Google Drive to sync your library'],
      bookSync: [true, 'Connect Google Drive to sync your library'],
      autoSync: [false, true],
      autoStatus: 'Automatic sync is off on this device.',
      pill: null,
      notice: false,
      message: 'Connect Google Drive to enable encrypted backups.',
    });

    // A refused consent.
    await google.consent('refuse');
    await page.click('#google-drive-sign-in');
    await waitForOverlayGone(page);
    assert.equal(await driveMessage(page), 'Google Drive sign-in failed: Google sign-in was cancelled or denied');
    assert.equal(await page.evaluate(() => googleDriveConnected), false);

    await google.account('harbour@example.com');
    await google.consent('grant');
    await page.click('#google-drive-sign-in');
    await waitForOverlayGone(page);
    assert.deepEqual(await panelState(page), {
      signIn: ['Google Drive connected', true, 'Google Drive is already connected'],
      disconnectShown: true,
      sync: [false, 'Sync your local library with Google Drive now'],
      librarySync: [false, 'Sync your local library with Google Drive now'],
      bookSync: [false, 'Sync the current book with Google Drive now'],
      autoSync: [false, false],
      autoStatus: 'Automatic sync is off on this device.',
      pill: 'harbour@example.com',
      notice: false,
      message: 'Google Drive connected. Click “Sync library” when you are ready to reconcile this device with Drive.',
    });

    // The automatic-sync switch is stored on the host.
    await page.click('#google-drive-auto-sync');
    await waitUntil(() => page.evaluate(() => zeltoBridge.invoke('google_drive_auto_sync_enabled')));
    assert.equal(await autoSyncStatus(page), 'Automatic sync is on. Saved changes sync after 10 seconds of inactivity.');

    await page.click('#google-drive-disconnect');
    await waitForOverlayGone(page);
    const out = await panelState(page);
    assert.deepEqual([out.signIn[0], out.disconnectShown, out.pill, out.sync[0], out.message],
      ['Sign in with Google', false, null, true, 'Google Drive disconnected.']);
    assert.equal(out.autoStatus, 'Automatic sync will resume when Google Drive is available.');
    assert.equal(await page.evaluate(() => zeltoBridge.invoke('google_drive_connected')), false);
    assert.deepEqual(await google.violations(), []);
  } finally {
    await app.stop();
  }
});

test('the panel at start-up follows the host, and the top-bar button follows the open book', async () => {
  const app = await startDevice(google, { books: [bookWithText('book-1', 'Harbour', 'Gulls.')], account: 'start@example.com' });
  try {
    const page = app.page;
    await page.evaluate(() => zeltoBridge.invoke('set_google_drive_auto_sync', { enabled: true }));
    await app.restart();
    const restarted = app.page;
    await waitForStartup(restarted);
    // The account is looked up once the library is shown.
    await waitUntil(async () => (await panelState(restarted)).pill !== 'Google Drive connected');
    const state = await panelState(restarted);
    assert.deepEqual([state.pill, state.autoSync, state.bookSync[0]], ['start@example.com', [true, false], false]);
    // With the book excluded, the top-bar button is off and says why.
    await restarted.evaluate(() => { googleDriveExcludedBookIds.add('book-1'); updateGoogleDriveUI(); });
    assert.deepEqual((await panelState(restarted)).bookSync, [true, 'Add this book to Google Drive before syncing it']);
    await restarted.evaluate(() => syncCurrentBook());
    assert.equal(await driveMessage(restarted), 'Add this book to Google Drive before syncing it.');
    assert.deepEqual(await driveCalls(restarted), []);
  } finally {
    await app.stop();
  }
});

test('a failure to store the automatic-sync switch turns it back and says why', async () => {
  const app = await startDevice(google, {
    account: 'switch@example.com',
    stubs: { set_google_drive_auto_sync: "() => Promise.reject('Permission denied (os error 13)')" },
  });
  try {
    const page = app.page;
    await page.evaluate(() => { openSettings(); setSettingsCategory('sync'); });
    await page.click('#google-drive-auto-sync');
    await waitUntil(() => page.evaluate(() => !document.getElementById('google-drive-auto-sync').checked));
    assert.equal(await driveMessage(page), 'Could not update automatic sync: Permission denied (os error 13)');
    assert.equal(await page.evaluate(() => googleDriveAutoSyncEnabled), false);
  } finally {
    await app.stop();
  }
});

test('Google refusing the Drive scope opens the permission dialog; only a new sign-in clears the notice', async () => {
  const account = 'scope@example.com';
  const app = await startDevice(google, { books: [bookWithText('book-1', 'Harbour', 'Gulls.')], account });
  try {
    const page = app.page;
    await page.evaluate(() => goHome());
    await google.script({
      endpoint: 'list', status: 403,
      body: JSON.stringify({ error: { code: 403, message: 'Request had\nINSUFFICIENT Authentication Scopes.' } }),
    });
    await page.click('#google-drive-library-sync');
    await waitForOverlayGone(page);
    const seen = await page.evaluate(() => ({
      dialog: !document.getElementById('google-drive-permission-modal').classList.contains('hidden'),
      focus: document.activeElement && document.activeElement.id,
      view: !document.getElementById('view-settings').classList.contains('hidden'),
      tab: settingsCategory,
    }));
    assert.deepEqual(seen, { dialog: true, focus: 'google-drive-permission-modal-close', view: true, tab: 'sync' });
    const state = await panelState(page);
    assert.equal(state.notice, true);
    assert.equal(state.message, 'Google Drive permission is missing. Click “Disconnect,” then sign in again and select the checkbox allowing VuvezUdodaz to see, create, and delete its own configuration data in Google Drive.');
    assert.equal((await page.evaluate(() => document.getElementById('google-drive-disconnect').getAttribute('data-tooltip'))),
      'Disconnect, then sign in again to refresh Google Drive permissions');

    await page.click('#google-drive-permission-modal-close');
    assert.deepEqual(await page.evaluate(() => [document.getElementById('google-drive-permission-modal').classList.contains('hidden'), settingsCategory]), [true, 'sync']);

    // Disconnecting keeps the notice and says what to do.
    await page.click('#google-drive-disconnect');
    await waitForOverlayGone(page);
    assert.equal((await panelState(page)).notice, true);
    assert.equal(await driveMessage(page), 'Google Drive is disconnected. Sign in again, then select the configuration-data permission checkbox in Google’s consent screen.');

    await signIn(page, google, account);
    assert.equal((await panelState(page)).notice, false);
  } finally {
    await app.stop();
  }
});

test('a connection gone behind the page shows the sign-in button again', async () => {
  const app = await startDevice(google, { books: [bookWithText('book-1', 'Harbour', 'Gulls.')], account: 'gone@example.com' });
  try {
    const page = app.page;
    // The connection files go, as another window's disconnect would remove them.
    await page.evaluate(() => zeltoBridge.invoke('disconnect_google_drive'));
    await page.evaluate(() => { openSettings(); setSettingsCategory('sync'); });
    await page.click('#google-drive-sync');
    await waitForOverlayGone(page);
    const state = await panelState(page);
    assert.deepEqual([state.signIn[0], state.disconnectShown, state.sync[0]], ['Sign in with Google', false, true]);
    assert.match(state.message, /^Google Drive connection is unavailable: .*Google Drive is not connected/);
  } finally {
    await app.stop();
  }
});

const cardButton = (page, id) => page.evaluate((bookId) => {
  const button = document.querySelector(`.book-card[data-book-id="${bookId}"] .google-drive-card-button`);
  return button && [button.getAttribute('aria-label'), button.disabled, button.getAttribute('data-tooltip'), button.querySelector('svg, i').getAttribute('data-lucide')];
}, id);

test('removing a book from Drive and adding it again from its card', async () => {
  const account = 'cards@example.com';
  const app = await startDevice(google, {
    books: [bookWithText('book-1', 'Harbour', 'Gulls.', 2), bookWithText('book-2', 'Lantern', 'Light.', 1)], account,
  });
  try {
    const page = app.page;
    await page.evaluate(() => goHome());
    assert.deepEqual(await cardButton(page, 'book-1'), ['Remove Harbour from Google Drive', false, 'Remove this cloud copy while keeping the local book', 'cloud-off']);
    await page.click('#google-drive-library-sync');
    await waitForOverlayGone(page);
    assert.equal(await driveMessage(page), 'Encrypted backups are synced to Google Drive.');
    assert.equal((await google.driveFiles(account)).length, 2);

    await page.click('.book-card[data-book-id="book-1"] .google-drive-card-button');
    await waitUntil(async () => (await driveMessage(page)).startsWith('Removed'));
    assert.equal(await driveMessage(page), 'Removed “Harbour” from Google Drive. Your local book is unchanged.');
    assert.deepEqual((await google.driveFiles(account)).map((f) => f.name), ['Lantern-book-2.zpb']);
    assert.deepEqual(await cardButton(page, 'book-1'), ['Add Harbour to Google Drive', false, 'Upload this local book and include it in future library syncs', 'cloud-upload']);
    assert.deepEqual(await page.evaluate(() => zeltoBridge.invoke('google_drive_excluded_books')), ['book-1']);

    await page.click('.book-card[data-book-id="book-1"] .google-drive-card-button');
    await waitForOverlayGone(page);
    assert.equal(await driveMessage(page), 'Added “Harbour” to Google Drive. It will be included in future library syncs.');
    assert.deepEqual(await page.evaluate(() => [...googleDriveExcludedBookIds]), []);
    assert.equal((await google.driveFiles(account)).length, 2);
    assert.equal((await cardButton(page, 'book-1'))[0], 'Remove Harbour from Google Drive');

    // A book with no Drive copy.
    await page.evaluate(() => zeltoBridge.invoke('remove_google_drive_book', { bookId: 'book-1' }));
    await page.evaluate(() => { googleDriveExcludedBookIds.delete('book-1'); renderBookLibrary(); });
    await page.click('.book-card[data-book-id="book-1"] .google-drive-card-button');
    await waitUntil(async () => (await driveMessage(page)) !== 'Cloud backup is disabled for “Harbour”.');
    assert.equal(await driveMessage(page), 'Cloud backup is disabled for “Harbour”. No Drive copy was found.');

    // Not connected: removing stays possible, adding is off and says why.
    await page.evaluate(() => disconnectGoogleDrive());
    await page.evaluate(() => goHome());
    assert.deepEqual(await cardButton(page, 'book-2'), ['Remove Lantern from Google Drive', false, 'Disable cloud backup for this book on this device', 'cloud-off']);
    await page.click('.book-card[data-book-id="book-2"] .google-drive-card-button');
    await waitUntil(async () => !(await driveMessage(page)).endsWith('disabled for “Lantern”.'));
    assert.equal(await driveMessage(page), 'Cloud backup is disabled for “Lantern”. The Drive copy could not be removed: Google Drive is not connected');
    assert.deepEqual(await cardButton(page, 'book-2'), ['Add Lantern to Google Drive', true, 'Connect Google Drive to upload this book again', 'cloud-upload']);
  } finally {
    await app.stop();
  }
});

test('removing a book while Google cannot be reached: the card changes at once and the message says it failed', async () => {
  const unreachable = await startFakeGoogle();
  let app;
  try {
    app = await startDevice(unreachable, { books: [bookWithText('book-1', 'Harbour', 'Gulls.')], account: 'offline@example.com' });
    await unreachable.stop();
    const page = app.page;
    await page.evaluate(() => goHome());
    await page.click('.book-card[data-book-id="book-1"] .google-drive-card-button');
    assert.equal((await cardButton(page, 'book-1'))[0], 'Add Harbour to Google Drive');
    await waitUntil(async () => (await driveMessage(page)) !== 'Cloud backup is disabled for “Harbour”.');
    assert.match(await driveMessage(page), /^Cloud backup is disabled for “Harbour”\. The Drive copy could not be removed: \S/);
    assert.deepEqual(await page.evaluate(() => zeltoBridge.invoke('google_drive_excluded_books')), ['book-1']);
  } finally {
    await app?.stop();
    await unreachable.stop();
  }
});

test('hostile titles and addresses are shown as text', async () => {
  const hostile = '<img src=x onerror="window.__pwned=1">“&amp;';
  const app = await startApp({
    hostArgs: [google.url],
    stubs: {
      google_drive_connected: '() => true',
      google_drive_account_email: `() => ${JSON.stringify(hostile + '@example.com')}`,
      google_drive_excluded_books: '() => []',
      google_drive_auto_sync_enabled: '() => true',
      sync_google_drive: `() => ({ downloaded: 0, conflicts: [{ book_id: 'book-1', title: ${JSON.stringify(hostile)} }] })`,
      sync_google_drive_book: "() => Promise.reject('<b>HTTP 500</b>')",
      resolve_google_drive_conflict: '() => null',
      remove_google_drive_book: '() => false',
    },
  });
  try {
    const page = app.page;
    await waitForStartup(page);
    await page.evaluate((title) => zeltoBridge.invoke('save_book', { bookId: 'book-1', book: JSON.stringify({ book: { id: 'book-1', title, manuscript: { title, items: [] }, modifiedAt: 1 } }), passphrase: null }), hostile);
    await page.evaluate(() => restoreLibraryFromFolder().then(() => { goHome(); updateGoogleDriveUI(); }));
    assert.equal(await page.evaluate(() => document.getElementById('google-drive-account').textContent), `${hostile}@example.com`);
    const label = await page.evaluate(() => document.querySelector('.google-drive-card-button').getAttribute('aria-label'));
    assert.equal(label, `Remove ${hostile} from Google Drive`);

    const librarySync = page.evaluate(() => syncGoogleDrive());
    await waitUntil(() => page.evaluate(() => !document.getElementById('drive-conflict-modal').classList.contains('hidden')));
    assert.equal(await page.evaluate(() => document.getElementById('drive-conflict-message').textContent),
      `“${hostile}” changed both here and in Google Drive. The version you choose will replace the other copy.`);
    await page.click('#drive-conflict-remote');
    await librarySync;

    await page.evaluate(() => runAutomaticGoogleDriveBookSync('book-1'));
    assert.equal(await autoSyncStatus(page), `“${hostile}” is waiting to sync: <b>HTTP 500</b>`);
    await page.evaluate((title) => removeBookFromGoogleDrive('book-1', title), hostile);
    assert.equal(await driveMessage(page), `Cloud backup is disabled for “${hostile}”. No Drive copy was found.`);

    const injected = await page.evaluate(() => ({
      pwned: window.__pwned ?? null,
      images: document.querySelectorAll('img').length,
      bold: document.querySelectorAll('#view-settings b, #google-drive-auto-sync-status b').length,
    }));
    assert.deepEqual(injected, { pwned: null, images: 0, bold: 0 });
    assert.deepEqual(app.errors, []);
  } finally {
    await app.stop();
  }
});

test('the library does not wait for the account, a sync names the books it left out, a placeholder build offers no sign-in', async () => {
  const connected = {
    google_drive_connected: '() => true',
    google_drive_excluded_books: '() => []',
    google_drive_auto_sync_enabled: '() => false',
  };
  // The account's address arrives only when the test answers for Google.
  const app = await startApp({
    hostArgs: [google.url],
    stubs: {
      ...connected,
      google_drive_account_email: '() => new Promise((resolve) => { window.__answerAccount = resolve; })',
      sync_google_drive: "() => ({ downloaded: 0, conflicts: [], skipped: ['notes.zpb'], message: 'One book was not synced: notes.zpb (unreadable)' })",
    },
  });
  try {
    const page = app.page;
    await waitForStartup(page);
    assert.equal((await panelState(page)).pill, 'Google Drive connected');
    await page.evaluate(() => syncGoogleDrive());
    const synced = 'Encrypted backups are synced to Google Drive. One book was not synced: notes.zpb (unreadable)';
    assert.equal(await driveMessage(page), synced);
    await page.evaluate(() => window.__answerAccount('late@example.com'));
    await waitUntil(async () => (await panelState(page)).pill === 'late@example.com');
    assert.equal(await driveMessage(page), synced, 'the account fills in without replacing the message');
  } finally {
    await app.stop();
  }

  // Without a fake Google the test host has the build's own client: the placeholder.
  const placeholder = await startApp({ stubs: { google_drive_connected: '() => false' } });
  try {
    const page = placeholder.page;
    await waitForStartup(page);
    const state = await panelState(page);
    assert.deepEqual([state.signIn[1], state.message], [true, 'Google sign-in is not configured in this build.']);
    await page.evaluate(() => signInGoogleDrive());
    assert.equal(await page.evaluate(() => document.getElementById('app-loading').style.display), 'none');
    assert.equal(await driveMessage(page), 'Google sign-in is not configured in this build.');
  } finally {
    await placeholder.stop();
  }
});
