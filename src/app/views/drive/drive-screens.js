// Google Drive on the page: the Sync panel of the settings, the Drive buttons
// of the library and the top bar, the library cards' add and remove buttons,
// the permission dialog, sign-in and disconnect, the automatic-sync switch and
// how the host's Drive errors are shown. The synchronisations themselves are
// in state/drive-sync.js, the conflict dialog in drive-conflict-dialog.js.
// Titles, addresses and host texts are always set as text.
import { isPlainRecord } from '../../model/model.js';
import { googleDriveAccountEmail, googleDriveAutoSyncEnabled, googleDriveAutoSyncStatusMessage, googleDriveConnected, googleDriveErrorText, googleDriveExcludedBookIds, googleDriveReconnectRequired, googleDriveStatusMessage, googleSignInConfigured, isGoogleDriveMissingScopeError, isGoogleDriveSyncOff, noteGoogleDriveState, quotedTitle } from '../../state/drive-state.js';
import { cancelAutomaticGoogleDriveBookSync, queueAutomaticGoogleDriveBookSync, readGoogleDriveSyncResult, resolveGoogleDriveConflicts, runLibrarySync, runOpenBookSync, withSkippedBooks } from '../../state/drive-sync.js';
import { restoreLibraryFromFolder } from '../../state/library-restore.js';
import { setAppLoading } from '../../state/loading.js';
import { announce, listen, BOOK_WRITTEN, DRIVE_CHANGED, DRIVE_SYNC_FAILED, DRIVE_SYNC_STARTED, LIBRARY_CARD_DRAWN, LIBRARY_CHANGED, PAGE_HIDDEN, SETTINGS_REQUESTED } from '../../state/page-events.js';
import { activeBookId, activeView, storageConfigured } from '../../state/page-state.js';
import { findOpenBook, invokeCommand } from '../../state/saving.js';
import { bindControls } from '../../ui/controls.js';
import { closeModalDialog, openModalDialog } from '../../ui/overlays.js';
import { createIconButton, initializeLucide, setShownAsFlex } from '../../ui/ui-icons.js';
import { chooseGoogleDriveConflictVersion } from './drive-conflict-dialog.js';

const GOOGLE_DRIVE_CONTROL_IDS = Object.freeze([
  'google-drive-sign-in', 'google-drive-disconnect', 'google-drive-sync', 'google-drive-library-sync',
  'google-drive-current-book-sync', 'google-drive-auto-sync', 'google-drive-auto-sync-status',
  'google-drive-reconnect-notice', 'google-drive-message', 'google-drive-account'
]);

const GOOGLE_DRIVE_NOT_CONNECTED_TEXT = 'Google Drive is not connected';

function setDriveButtonLabel(button, text) {
  const label = button.querySelector('[data-drive-label]');
  if (label) label.textContent = text;
  else button.textContent = text;
}

// Sets a button's tooltip; the icon pass at the end of updateGoogleDriveUI
// turns the title into the page's own tooltip.
function setDriveTooltip(button, text) {
  button.setAttribute('title', text);
}

function getGoogleDriveSyncTitle() {
  if (!googleDriveConnected) return 'Connect Google Drive to sync your library';
  if (!storageConfigured) return 'Choose a local storage folder before syncing';
  return 'Sync your local library with Google Drive now';
}

function getCurrentBookSyncTitle(syncTitle) {
  if (!findOpenBook()) return 'Open a book to sync it';
  if (googleDriveExcludedBookIds.has(activeBookId)) return 'Add this book to Google Drive before syncing it';
  if (isGoogleDriveSyncOff()) return syncTitle;
  return 'Sync the current book with Google Drive now';
}

function getAutoSyncStatusText() {
  if (!googleDriveAutoSyncEnabled) return 'Automatic sync is off on this device.';
  if (googleDriveAutoSyncStatusMessage) return googleDriveAutoSyncStatusMessage;
  if (isGoogleDriveSyncOff()) return 'Automatic sync will resume when Google Drive is available.';
  return 'Automatic sync is on. Saved changes sync after 10 seconds of inactivity.';
}

function renderGoogleDriveAccount(pill) {
  setShownAsFlex(pill, googleDriveConnected);
  const icon = document.createElement('i');
  icon.setAttribute('data-lucide', 'user-round');
  icon.className = 'h-4 w-4 shrink-0';
  const address = document.createElement('span');
  address.className = 'min-w-0 truncate';
  address.textContent = googleDriveAccountEmail || 'Google Drive connected';
  pill.replaceChildren(icon, address);
}

// Redraws only the Sync panel's account, keeping the panel's message.
export function showGoogleDriveAccount() {
  const pill = document.getElementById('google-drive-account');
  if (!pill) return;
  renderGoogleDriveAccount(pill);
  initializeLucide();
}

// Redraws every Drive control from the page's Drive state; a non-empty
// message goes to the Sync panel's message line and stays there until
// another replaces it.
const GOOGLE_SIGN_IN_NOT_CONFIGURED_TEXT = 'Google sign-in is not configured in this build.';

export function updateGoogleDriveUI(message = '') {
  const controls = {};
  for (const id of GOOGLE_DRIVE_CONTROL_IDS) {
    controls[id] = document.getElementById(id);
    if (!controls[id]) return;
  }
  const syncOff = isGoogleDriveSyncOff();

  const signIn = controls['google-drive-sign-in'];
  setDriveButtonLabel(signIn, googleDriveConnected ? 'Google Drive connected' : 'Sign in with Google');
  signIn.disabled = googleDriveConnected || !googleSignInConfigured;
  setDriveTooltip(signIn, googleDriveConnected ? 'Google Drive is already connected' : 'Connect Google Drive for encrypted backups');

  const disconnect = controls['google-drive-disconnect'];
  setShownAsFlex(disconnect, googleDriveConnected);
  setDriveButtonLabel(disconnect, 'Disconnect');
  setDriveTooltip(disconnect, googleDriveReconnectRequired
    ? 'Disconnect, then sign in again to refresh Google Drive permissions'
    : 'Disconnect Google Drive');

  controls['google-drive-reconnect-notice'].classList.toggle('hidden', !googleDriveReconnectRequired);

  const syncTitle = getGoogleDriveSyncTitle();
  for (const id of ['google-drive-sync', 'google-drive-library-sync']) {
    controls[id].disabled = syncOff;
    setDriveTooltip(controls[id], syncTitle);
  }

  const bookSync = controls['google-drive-current-book-sync'];
  bookSync.disabled = syncOff || !findOpenBook() || googleDriveExcludedBookIds.has(activeBookId);
  setDriveTooltip(bookSync, getCurrentBookSyncTitle(syncTitle));

  const autoSync = controls['google-drive-auto-sync'];
  autoSync.checked = googleDriveAutoSyncEnabled;
  autoSync.disabled = syncOff;
  controls['google-drive-auto-sync-status'].textContent = getAutoSyncStatusText();

  renderGoogleDriveAccount(controls['google-drive-account']);

  const line = controls['google-drive-message'];
  if (message) noteGoogleDriveState({ statusMessage: message });
  if (googleDriveStatusMessage) line.textContent = googleDriveStatusMessage;
  else if (!googleSignInConfigured && !googleDriveConnected) line.textContent = GOOGLE_SIGN_IN_NOT_CONFIGURED_TEXT;
  else if (googleDriveConnected) line.textContent = 'Your library is local. Click \u201cSync library\u201d whenever you want to exchange changes with Google Drive.';
  else line.textContent = 'Connect Google Drive to enable encrypted backups.';

  initializeLucide();
}

// ---- Connection ----------------------------------------------------------------

export async function signInGoogleDrive() {
  if (!googleSignInConfigured) {
    updateGoogleDriveUI(GOOGLE_SIGN_IN_NOT_CONFIGURED_TEXT);
    return;
  }
  updateGoogleDriveUI('Opening Google sign-in in your browser\u2026 In Google\u2019s consent screen, select the checkbox allowing VuvezUdodaz to see, create, and delete its own configuration data in your Google Drive.');
  setAppLoading(true, 'Connecting Google Drive\u2026');
  try {
    noteGoogleDriveState({ connected: (await invokeCommand('sign_in_google_drive')) === true });
    noteGoogleDriveState({ reconnectRequired: false });
    const email = await invokeCommand('google_drive_account_email');
    noteGoogleDriveState({ accountEmail: typeof email === 'string' ? email : '' });
    const excluded = await invokeCommand('google_drive_excluded_books');
    noteGoogleDriveState({ excludedBookIds: new Set(Array.isArray(excluded) ? excluded : []) });
    updateGoogleDriveUI('Google Drive connected. Click \u201cSync library\u201d when you are ready to reconcile this device with Drive.');
    closeGoogleDrivePermissionModal();
  } catch (error) {
    if (googleDriveConnected) showGoogleDriveSyncError(error);
    else updateGoogleDriveUI(`Google Drive sign-in failed: ${googleDriveErrorText(error)}`);
  } finally {
    setAppLoading(false);
    if (activeView === 'home') announce(LIBRARY_CHANGED);
  }
}

export async function disconnectGoogleDrive() {
  if (!googleDriveConnected) return;
  updateGoogleDriveUI('Disconnecting Google Drive\u2026');
  setAppLoading(true, 'Disconnecting Google Drive\u2026');
  try {
    const answer = await invokeCommand('disconnect_google_drive');
    noteGoogleDriveState({ connected: false, accountEmail: '' });
    updateGoogleDriveUI(googleDriveReconnectRequired
      ? 'Google Drive is disconnected. Sign in again, then select the configuration-data permission checkbox in Google\u2019s consent screen.'
      : googleDriveErrorText(answer ?? ''));
  } catch (error) {
    updateGoogleDriveUI(`Could not disconnect Google Drive: ${googleDriveErrorText(error)}`);
  } finally {
    setAppLoading(false);
    if (activeView === 'home') announce(LIBRARY_CHANGED);
  }
}

// The switch changes at once; a failure to store it turns it back and says
// why, in the status line and in the message line (with automatic sync
// back off, the status line alone would only say that it is off).
export async function setGoogleDriveAutoSync(enabled) {
  const previous = googleDriveAutoSyncEnabled;
  noteGoogleDriveState({ autoSyncEnabled: enabled === true, autoSyncStatusMessage: '' });
  if (!googleDriveAutoSyncEnabled) cancelAutomaticGoogleDriveBookSync();
  updateGoogleDriveUI();
  try {
    await invokeCommand('set_google_drive_auto_sync', { enabled: googleDriveAutoSyncEnabled });
  } catch (error) {
    noteGoogleDriveState({ autoSyncEnabled: previous, autoSyncStatusMessage: `Could not update automatic sync: ${googleDriveErrorText(error)}` });
    updateGoogleDriveUI(googleDriveAutoSyncStatusMessage);
  }
}

// ---- Errors and the permission dialog ------------------------------------------

// Shows a failure in the Sync panel's message line; answers the text shown.
function showGoogleDriveSyncError(error) {
  const message = googleDriveErrorText(error);
  const notConnected = message.includes(GOOGLE_DRIVE_NOT_CONNECTED_TEXT);
  if (notConnected) noteGoogleDriveState({ connected: false });
  if (isGoogleDriveMissingScopeError(message)) {
    noteGoogleDriveState({ reconnectRequired: true });
    // The dialog first: opening the settings redraws the panel, which would
    // replace the message.
    showGoogleDrivePermissionModal();
    const text = 'Google Drive permission is missing. Click \u201cDisconnect,\u201d then sign in again and select the checkbox allowing VuvezUdodaz to see, create, and delete its own configuration data in Google Drive.';
    updateGoogleDriveUI(text);
    return text;
  }
  const text = notConnected
    ? `Google Drive connection is unavailable: ${message}`
    : `Google Drive sync failed: ${message}`;
  updateGoogleDriveUI(text);
  return text;
}

// The notice of a failed manual sync, above whichever view is shown (the
// library's or the top bar's button, or the Sync panel): it stays until the
// author closes it or the next manual sync starts.
function showDriveSyncNotice(text) {
  const notice = document.getElementById('drive-sync-notice');
  const line = document.getElementById('drive-sync-notice-text');
  if (!notice || !line) return;
  line.textContent = text;
  setShownAsFlex(notice, true);
}

function hideDriveSyncNotice() {
  const notice = document.getElementById('drive-sync-notice');
  if (notice) setShownAsFlex(notice, false);
}

function showGoogleDrivePermissionModal() {
  const modal = document.getElementById('google-drive-permission-modal');
  if (!modal || !modal.classList.contains('hidden')) return;
  announce(SETTINGS_REQUESTED, 'sync');
  setShownAsFlex(modal, true);
  initializeLucide();
  openModalDialog(modal, {
    onCancel: closeGoogleDrivePermissionModal,
    initialFocus: document.getElementById('google-drive-permission-modal-close')
  });
}

function closeGoogleDrivePermissionModal() {
  const modal = document.getElementById('google-drive-permission-modal');
  if (!modal) return;
  setShownAsFlex(modal, false);
  closeModalDialog(modal);
}

// ---- The library card's Drive button -------------------------------------------

const GOOGLE_DRIVE_CARD_BUTTON_CLASSES = 'rounded-md p-1.5 text-gray-500 hover:bg-gray-100 hover:text-gray-800 disabled:cursor-not-allowed disabled:opacity-50 dark:text-zinc-400 dark:hover:bg-zinc-800 dark:hover:text-zinc-100';

// Remove for a book backed up to Drive, add for an excluded one (only while
// connected); {title} is the card's title.
function createGoogleDriveCardButton(book, title) {
  const excluded = googleDriveExcludedBookIds.has(book.id);
  let button;
  if (excluded) {
    button = createIconButton('cloud-upload', `Add ${title} to Google Drive`, GOOGLE_DRIVE_CARD_BUTTON_CLASSES,
      () => addBookToGoogleDrive(book.id, title),
      googleDriveConnected ? 'Upload this local book and include it in future library syncs' : 'Connect Google Drive to upload this book again');
    button.disabled = !googleDriveConnected;
  } else {
    button = createIconButton('cloud-off', `Remove ${title} from Google Drive`, GOOGLE_DRIVE_CARD_BUTTON_CLASSES,
      () => removeBookFromGoogleDrive(book.id, title),
      googleDriveConnected ? 'Remove this cloud copy while keeping the local book' : 'Disable cloud backup for this book on this device');
  }
  button.classList.add('google-drive-card-button');
  return button;
}

// What a removal did, from the host's answer: true (every Drive copy
// deleted), false (Drive held none), {deleted: true, downloaded: 1} (Drive
// held a newer version, written here before it was deleted) or
// {deleted: false, error} (the copies could not be removed, and why).
function readGoogleDriveRemoval(answer) {
  const downloaded = isPlainRecord(answer) && Number(answer.downloaded) > 0;
  if (answer === true || (isPlainRecord(answer) && answer.deleted === true)) return { outcome: 'deleted', downloaded };
  if (isPlainRecord(answer) && typeof answer.error === 'string') return { outcome: 'failed', error: answer.error, downloaded };
  return { outcome: 'none', downloaded };
}

// Works offline: the exclusion is a local preference and is shown at once.
export async function removeBookFromGoogleDrive(bookId, title) {
  noteGoogleDriveState({ excludedBookIds: new Set([...googleDriveExcludedBookIds, bookId]) });
  updateGoogleDriveUI(`Cloud backup is disabled for ${quotedTitle(title)}.`);
  announce(LIBRARY_CHANGED);
  let message;
  try {
    const removal = readGoogleDriveRemoval(await invokeCommand('remove_google_drive_book', { bookId }));
    if (removal.downloaded) {
      await restoreLibraryFromFolder(invokeCommand);
      announce(LIBRARY_CHANGED);
    }
    if (removal.outcome === 'deleted' && removal.downloaded) message = `Removed ${quotedTitle(title)} from Google Drive. Its newer Google Drive version was kept on this device first.`;
    else if (removal.outcome === 'deleted') message = `Removed ${quotedTitle(title)} from Google Drive. Your local book is unchanged.`;
    else if (removal.outcome === 'failed') message = `Cloud backup is disabled for ${quotedTitle(title)}. The Drive copy could not be removed: ${removal.error}`;
    else message = `Cloud backup is disabled for ${quotedTitle(title)}. No Drive copy was found.`;
  } catch (error) {
    // The host stored nothing: the exclusion holds on this page only.
    message = `Cloud backup is disabled for ${quotedTitle(title)} until VuvezUdodaz restarts; the choice could not be saved and the Drive copy was not removed: ${googleDriveErrorText(error)}`;
  }
  updateGoogleDriveUI(message);
}

export async function addBookToGoogleDrive(bookId, title) {
  if (!googleDriveConnected) {
    updateGoogleDriveUI('Connect Google Drive before adding this book.');
    return;
  }
  updateGoogleDriveUI(`Adding ${quotedTitle(title)} to Google Drive\u2026`);
  setAppLoading(true, 'Adding book to Google Drive\u2026');
  try {
    const answer = await invokeCommand('add_google_drive_book', { bookId });
    const excluded = await invokeCommand('google_drive_excluded_books');
    noteGoogleDriveState({ excludedBookIds: new Set(Array.isArray(excluded) ? excluded : []) });
    // A Drive copy that differs from this one is never overwritten: the
    // author chooses which version to keep.
    const conflicts = answer && Array.isArray(answer.conflicts) ? answer.conflicts : [];
    if (conflicts.length > 0 || (answer && answer.downloaded > 0)) {
      await restoreLibraryFromFolder(invokeCommand);
      announce(LIBRARY_CHANGED);
    }
    if (conflicts.length > 0) await resolveGoogleDriveConflicts(invokeCommand, conflicts, chooseGoogleDriveConflictVersion);
    updateGoogleDriveUI(withSkippedBooks(`Added ${quotedTitle(title)} to Google Drive. It will be included in future library syncs.`,
      readGoogleDriveSyncResult(answer)));
  } catch (error) {
    showGoogleDriveSyncError(error);
  } finally {
    setAppLoading(false);
    announce(LIBRARY_CHANGED);
  }
}

// The panel's "Sync library" and the library header's button.
export function syncGoogleDrive() {
  return runLibrarySync(chooseGoogleDriveConflictVersion);
}

// The top bar's button, for the book open when it is pressed.
export function syncCurrentBook() {
  return runOpenBookSync(chooseGoogleDriveConflictVersion);
}

// Binds the controls of the page's markup that this view owns.
export function bindDriveScreenControls() {
  listen(DRIVE_CHANGED, (message) => updateGoogleDriveUI(message));
  listen(DRIVE_SYNC_FAILED, (error) => showDriveSyncNotice(showGoogleDriveSyncError(error)));
  listen(DRIVE_SYNC_STARTED, hideDriveSyncNotice);
  listen(LIBRARY_CARD_DRAWN, ({ book, title, actions }) => actions.append(createGoogleDriveCardButton(book, title)));
  listen(BOOK_WRITTEN, ({ bookId, saved }) => {
    if (saved) queueAutomaticGoogleDriveBookSync(bookId);
  });
  listen(PAGE_HIDDEN, cancelAutomaticGoogleDriveBookSync);
  bindControls('#google-drive-current-book-sync', 'click', () => syncCurrentBook());
  bindControls('#google-drive-library-sync', 'click', () => syncGoogleDrive());
  bindControls('#google-drive-sync', 'click', () => syncGoogleDrive());
  bindControls('#google-drive-sign-in', 'click', () => signInGoogleDrive());
  bindControls('#google-drive-disconnect', 'click', () => disconnectGoogleDrive());
  bindControls('#google-drive-auto-sync', 'change', (event, element) => setGoogleDriveAutoSync(element.checked));
  bindControls('#google-drive-permission-modal-close', 'click', () => closeGoogleDrivePermissionModal());
  bindControls('#drive-sync-notice-close', 'click', hideDriveSyncNotice);
}
