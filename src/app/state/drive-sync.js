// Synchronising with Google Drive: the library and current-book syncs, the
// automatic sync of a book ten seconds after its last successful save, the
// one-sync-at-a-time lock, and the resolution of conflicts, book by book,
// with the version the author chooses (chooseVersion(title) answers "local"
// or "remote"; the Drive screens ask it in their conflict dialog).
import { googleDriveAutoSyncBlockedBookIds, googleDriveAutoSyncEnabled, googleDriveBookTitle, googleDriveConnected, googleDriveErrorText, googleDriveExcludedBookIds, isGoogleDriveMissingScopeError, isGoogleDriveSyncOff, noteGoogleDriveState, quotedTitle } from './drive-state.js';
import { showBook } from './library-actions.js';
import { restoreLibraryFromFolder } from './library-restore.js';
import { blurFocusedField, setAppLoading } from './loading.js';
import { announce, DRIVE_CHANGED, DRIVE_SYNC_FAILED, DRIVE_SYNC_STARTED, LIBRARY_CHANGED } from './page-events.js';
import { activeBookId, findBook, storageConfigured } from './page-state.js';
import { findOpenBook, invokeCommand, saveOpenBookIfUnsaved } from './saving.js';

const GOOGLE_DRIVE_AUTO_SYNC_DELAY_MS = 10000;
const ACTIVE_BOOK_NOT_SAVED_BEFORE_SYNC = 'Could not save the active book before syncing.';

export let googleDriveAutoSyncTimer = null;
// The one synchronisation in flight, what it covers (a book id, or null for
// the whole library) and how many successful saves had completed when it
// started: a save completed later may not be in it.
export let googleDriveSyncPromise = null;
let googleDriveSyncBookId = null;
let googleDriveSyncStartSaveCount = 0;
let googleDriveCompletedSaveCount = 0;

export function cancelAutomaticGoogleDriveBookSync() {
  if (googleDriveAutoSyncTimer !== null) {
    clearTimeout(googleDriveAutoSyncTimer);
    googleDriveAutoSyncTimer = null;
  }
}

function isAutomaticGoogleDriveSyncAllowed(bookId) {
  return googleDriveAutoSyncEnabled && Boolean(bookId) && googleDriveConnected && storageConfigured
    && !googleDriveExcludedBookIds.has(bookId) && !googleDriveAutoSyncBlockedBookIds.has(bookId);
}

// Called after every successful save of any book. There is one pending
// automatic sync for the whole page: every save restarts it, and a save of a
// book that may not sync cancels the pending sync of the previous one.
export function queueAutomaticGoogleDriveBookSync(bookId) {
  googleDriveCompletedSaveCount += 1;
  cancelAutomaticGoogleDriveBookSync();
  if (!isAutomaticGoogleDriveSyncAllowed(bookId)) return;
  noteGoogleDriveState({ autoSyncStatusMessage: `${quotedTitle(googleDriveBookTitle(bookId, 'This book'))} will sync after 10 seconds of inactivity.` });
  announce(DRIVE_CHANGED);
  googleDriveAutoSyncTimer = setTimeout(() => {
    googleDriveAutoSyncTimer = null;
    runAutomaticGoogleDriveBookSync(bookId);
  }, GOOGLE_DRIVE_AUTO_SYNC_DELAY_MS);
}

// Runs without the loading overlay: the author goes on writing. A failure is
// reported in the automatic-sync status line only and is not retried; the
// next save of the book starts the next attempt.
export async function runAutomaticGoogleDriveBookSync(bookId) {
  if (!isAutomaticGoogleDriveSyncAllowed(bookId) || !findBook(bookId)) return;
  noteGoogleDriveState({ autoSyncStatusMessage: `Syncing ${quotedTitle(googleDriveBookTitle(bookId, 'this book'))}\u2026` });
  announce(DRIVE_CHANGED);
  try {
    const result = await syncGoogleDriveWithLock(invokeCommand, bookId);
    if (result.conflicts.length > 0) {
      googleDriveAutoSyncBlockedBookIds.add(bookId);
      noteGoogleDriveState({ autoSyncStatusMessage: `Sync paused for ${quotedTitle(googleDriveBookTitle(bookId, 'this book'))}: it changed in both places. Use Sync current book to resolve it.` });
      return;
    }
    if (result.downloaded > 0) {
      await restoreLibraryFromFolder(invokeCommand);
      announce(LIBRARY_CHANGED);
      if (activeBookId === bookId) refreshActiveBookAfterSync(bookId);
    }
    noteGoogleDriveState({ autoSyncStatusMessage: `${quotedTitle(googleDriveBookTitle(bookId, 'This book'))} is synced to Google Drive.` });
  } catch (error) {
    const text = googleDriveErrorText(error);
    noteGoogleDriveState({ autoSyncStatusMessage: `${quotedTitle(googleDriveBookTitle(bookId, 'This book'))} is waiting to sync: ${text}` });
    if (isGoogleDriveMissingScopeError(text)) announce(DRIVE_SYNC_FAILED, error);
  } finally {
    announce(DRIVE_CHANGED);
  }
}

// ---- The lock --------------------------------------------------------------------

// A sync command's answer in the page's shape.
export function readGoogleDriveSyncResult(answer) {
  const result = answer && typeof answer === 'object' ? answer : {};
  return {
    downloaded: Number(result.downloaded) || 0,
    conflicts: Array.isArray(result.conflicts) ? result.conflicts.filter((conflict) => conflict && typeof conflict.book_id === 'string') : [],
    // Local books the sync left out, and the host's text naming them.
    skipped: Array.isArray(result.skipped) ? result.skipped.filter((name) => typeof name === 'string') : [],
    message: typeof result.message === 'string' ? result.message : ''
  };
}

function startGoogleDriveSync(invoke, bookId) {
  const request = bookId ? invoke('sync_google_drive_book', { bookId }) : invoke('sync_google_drive');
  const running = Promise.resolve(request).then(readGoogleDriveSyncResult);
  googleDriveSyncPromise = running;
  googleDriveSyncBookId = bookId;
  googleDriveSyncStartSaveCount = googleDriveCompletedSaveCount;
  // Registered before any caller's continuation, so the lock is free again
  // by the time a caller hears the outcome.
  const release = () => {
    if (googleDriveSyncPromise !== running) return;
    googleDriveSyncPromise = null;
    googleDriveSyncBookId = null;
  };
  running.then(release, release);
  return running;
}

// One synchronisation at a time. A request shares the running sync only
// when that sync covers it: the same book (or the library for the library),
// or the library for one book, whose answer is then narrowed to that book's
// conflicts; and only when no save has completed since it started. Any other
// request waits until the running sync has settled and then runs its own, so
// an answer never reports a sync that did not run.
async function syncGoogleDriveWithLock(invoke, bookId = null) {
  const wanted = bookId || null;
  for (;;) {
    const running = googleDriveSyncPromise;
    if (!running) return startGoogleDriveSync(invoke, wanted);
    const current = googleDriveSyncStartSaveCount === googleDriveCompletedSaveCount;
    if (current && googleDriveSyncBookId === wanted) return running;
    if (current && googleDriveSyncBookId === null) {
      // A failed library sync says nothing certain about this book: it then
      // gets a sync of its own.
      return running.then(
        (result) => ({ downloaded: result.downloaded, conflicts: result.conflicts.filter((conflict) => conflict.book_id === wanted) }),
        () => syncGoogleDriveWithLock(invoke, wanted)
      );
    }
    await running.catch(() => {});
  }
}

// ---- Manual syncs ------------------------------------------------------------------

// Before a manual sync the open book is written only when it has changes
// not stored yet: every write seals new bytes, so writing an untouched book
// would make it look changed on this device and turn a plain download into
// a conflict.
async function saveOpenBookBeforeSync() {
  if (!(await saveOpenBookIfUnsaved())) throw new Error(ACTIVE_BOOK_NOT_SAVED_BEFORE_SYNC);
  // A save that was written has just queued an automatic sync.
  cancelAutomaticGoogleDriveBookSync();
}

// The panel's "Sync library" and the library header's button.
export async function runLibrarySync(chooseVersion) {
  if (isGoogleDriveSyncOff()) return;
  cancelAutomaticGoogleDriveBookSync();
  blurFocusedField();
  announce(DRIVE_SYNC_STARTED);
  announce(DRIVE_CHANGED, 'Syncing encrypted backups\u2026');
  setAppLoading(true, 'Syncing encrypted backups\u2026');
  try {
    await saveOpenBookBeforeSync();
    const result = await syncGoogleDriveWithLock(invokeCommand);
    const conflicts = result.conflicts;
    if (result.downloaded > 0 || conflicts.length > 0) {
      await restoreLibraryFromFolder(invokeCommand);
      announce(LIBRARY_CHANGED);
    }
    if (conflicts.length > 0) await resolveGoogleDriveConflicts(invokeCommand, conflicts, chooseVersion);
    announce(DRIVE_CHANGED, withSkippedBooks(conflicts.length > 0
      ? 'Choose the version to keep for each conflicting book.'
      : result.downloaded > 0
        ? 'Remote changes were downloaded and your library is up to date.'
        : 'Encrypted backups are synced to Google Drive.', result));
  } catch (error) {
    announce(DRIVE_SYNC_FAILED, error);
  } finally {
    setAppLoading(false);
  }
}

// A sync's status, followed by the host's word on the books it left out.
export function withSkippedBooks(status, result) {
  return result.message ? `${status} ${result.message}` : status;
}

// The top bar's button, for the book open when it is pressed.
export async function runOpenBookSync(chooseVersion) {
  const book = findOpenBook();
  if (!book || isGoogleDriveSyncOff()) return;
  const bookId = book.id;
  if (googleDriveExcludedBookIds.has(bookId)) {
    announce(DRIVE_CHANGED, 'Add this book to Google Drive before syncing it.');
    return;
  }
  cancelAutomaticGoogleDriveBookSync();
  blurFocusedField();
  announce(DRIVE_SYNC_STARTED);
  announce(DRIVE_CHANGED, 'Syncing this book with Google Drive\u2026');
  setAppLoading(true, 'Syncing current book\u2026');
  try {
    await saveOpenBookBeforeSync();
    const result = await syncGoogleDriveWithLock(invokeCommand, bookId);
    const conflicts = result.conflicts;
    const changed = result.downloaded > 0 || conflicts.length > 0;
    if (changed) {
      await restoreLibraryFromFolder(invokeCommand);
      announce(LIBRARY_CHANGED);
    }
    if (conflicts.length > 0) {
      await resolveGoogleDriveConflicts(invokeCommand, conflicts, chooseVersion);
      googleDriveAutoSyncBlockedBookIds.delete(bookId);
    }
    if (changed && activeBookId === bookId) refreshActiveBookAfterSync(bookId);
    announce(DRIVE_CHANGED, conflicts.length > 0
      ? 'Choose the version to keep for this book.'
      : result.downloaded > 0
        ? 'The newer Google Drive version was downloaded.'
        : 'This book is synced to Google Drive.');
  } catch (error) {
    announce(DRIVE_SYNC_FAILED, error);
  } finally {
    setAppLoading(false);
  }
}

// ---- Conflicts ---------------------------------------------------------------------

// Asks about each conflict in the host's order and sends each answer before
// the next question; a failing resolution ends the loop and reaches the
// caller. An answer names the versions the author was shown: when either
// side changed since, the host writes nothing and answers the conflict as it
// stands now, which is asked again. Once all are resolved, their books may
// sync automatically again.
export async function resolveGoogleDriveConflicts(invoke, conflicts, chooseVersion) {
  const waiting = [...conflicts];
  while (waiting.length > 0) {
    const conflict = waiting.shift();
    const keep = await chooseVersion(conflict);
    const answer = await invoke('resolve_google_drive_conflict', {
      bookId: conflict.book_id,
      keep,
      localHash: sideHash(conflict.local),
      remoteHash: sideHash(conflict.remote)
    });
    waiting.unshift(...readGoogleDriveSyncResult(answer).conflicts);
  }
  await restoreLibraryFromFolder(invoke);
  announce(LIBRARY_CHANGED);
  conflicts.forEach((conflict) => googleDriveAutoSyncBlockedBookIds.delete(conflict.book_id));
}

function sideHash(side) {
  return side && typeof side.hash === 'string' ? side.hash : '';
}

// Shows the reloaded copy of the open book, keeping the selected item when
// it is still there.
function refreshActiveBookAfterSync(bookId) {
  const book = findBook(bookId);
  if (book) showBook(book, { keepSelection: true });
}
