// Shared steps of the Drive screen tests: a device is the main page on a test
// host whose Google requests go to the fake Google server.
import { startApp, waitUntil, holdsFor } from './harness.mjs';
import { forwardToHost, waitForStartup, book, record, seedAndRestart } from './page-helpers.mjs';

export const DRIVE_JOB_COMMANDS = [
  'sync_google_drive', 'sync_google_drive_book', 'resolve_google_drive_conflict',
  'add_google_drive_book', 'remove_google_drive_book',
];

// Stubs that pass the Drive jobs on to the host and log each call (command,
// arguments and the page's clock) in window.__driveCalls, in call order.
export const RECORDED_DRIVE_JOBS = Object.fromEntries(DRIVE_JOB_COMMANDS.map((command) => [command, `(args) => {
  (window.__driveCalls ??= []).push([${JSON.stringify(command)}, args, Date.now()]);
  return (${forwardToHost(command)})(args);
}`]));

export const driveCalls = (page) => page.evaluate(() => (window.__driveCalls ?? []).map(([command, args]) => [command, args]));
export const driveCallTimes = (page) => page.evaluate(() => (window.__driveCalls ?? []).map((call) => call[2]));
export const clearDriveCalls = (page) => page.evaluate(() => { window.__driveCalls = []; });

export function scene(id, title, content) {
  return { id, type: 'scene', title, content, status: 'To Do', synopsis: '', notes: '' };
}

// A book with one folder holding one document.
export function bookWithText(id, title, text, modifiedAt = 1) {
  return book(id, { title, modifiedAt, items: [{ id: 'f-1', type: 'folder', title: 'Act', children: [scene('s-1', 'Opening', `<p>${text}</p>`)] }] });
}

// Starts a device over a fresh data folder (or the given one) with the books
// stored, and signs it in to the account when one is given.
export async function startDevice(google, { books = [], account = null, stubs = {}, dataDir, hostArgs = [] } = {}) {
  const app = await startApp({ dataDir, hostArgs: [google.url, ...hostArgs], stubs: { ...RECORDED_DRIVE_JOBS, ...stubs } });
  await waitForStartup(app.page);
  if (books.length > 0) await seedAndRestart(app, books.map((entry) => [entry.id, record(entry)]));
  if (account) await signIn(app.page, google, account);
  return app;
}

export async function signIn(page, google, account) {
  await google.account(account);
  await google.consent('grant');
  await page.evaluate(() => signInGoogleDrive());
  const connected = await page.evaluate(() => googleDriveConnected);
  if (!connected) throw new Error(`sign-in failed: ${await driveMessage(page)}`);
}

export const driveMessage = (page) => page.evaluate(() => document.getElementById('google-drive-message').textContent);
export const autoSyncStatus = (page) => page.evaluate(() => document.getElementById('google-drive-auto-sync-status').textContent);
export const overlayShown = (page) => page.evaluate(() => document.getElementById('app-loading').style.display !== 'none');
export const conflictDialogShown = (page) => page.evaluate(() => !document.getElementById('drive-conflict-modal').classList.contains('hidden'));

// Waits until the page's own work (the overlay) is over.
export async function waitForOverlayGone(page) {
  await waitUntil(async () => !(await overlayShown(page)), { timeout: 30000 });
}

// The text of the open document in the editor.
export const editorText = (page) => page.evaluate(() => document.getElementById('primary-editor').textContent);

// The stored record of a book, as the host holds it.
export async function storedBook(page, id) {
  const texts = await page.evaluate(() => zeltoBridge.invoke('load_books', { passphrase: null }));
  const found = texts.map((text) => JSON.parse(text)).find((entry) => entry.book.id === id);
  return found ? found.book : null;
}

export const documentText = (stored) => stored.manuscript.items[0].children[0].content;

// Types text at the end of the open document, as the author would; resolves
// once the autosave has written it.
export async function typeInOpenDocument(page, text) {
  await page.evaluate(() => switchMainView('editor'));
  const editor = page.locator('#primary-editor');
  await editor.click();
  await page.keyboard.press('End');
  await page.keyboard.type(text);
  await waitUntil(() => page.evaluate(() => !hasUnsavedChanges() && document.getElementById('save-indicator-text').textContent === 'Saved'));
}

export { waitUntil, holdsFor };

// The Drive commands a page called, as "command bookId keep".
export const driveCommands = async (page) => (await driveCalls(page)).map(([command, args]) => (args && args.bookId ? `${command} ${args.bookId}${args.keep ? ` ${args.keep}` : ''}` : command));

export async function syncLibrary(page) {
  await page.evaluate(() => syncGoogleDrive());
  return driveMessage(page);
}

// Two devices on one account: A holds the books, both sync once (B takes
// them), then the body runs with both pages; both stop in every case.
export async function withTwoSyncedDevices(google, account, books, body) {
  const deviceA = await startDevice(google, { books, account });
  const deviceB = await startDevice(google, { account });
  try {
    if (await syncLibrary(deviceA.page) !== 'Encrypted backups are synced to Google Drive.') throw new Error('device A did not sync');
    if (await syncLibrary(deviceB.page) !== 'Remote changes were downloaded and your library is up to date.') throw new Error('device B did not sync');
    await body(deviceA.page, deviceB.page, deviceA, deviceB);
  } finally {
    await deviceA.stop();
    await deviceB.stop();
  }
}

// Edits a book's first document in memory and stores it as it is.
export const editStoredBook = (page, id, text) => page.evaluate(([bookId, content]) => {
  const book = findBook(bookId);
  book.manuscript.items[0].children[0].content = `<p>${content}</p>`;
  return saveBookSnapshot(book);
}, [id, text]);
