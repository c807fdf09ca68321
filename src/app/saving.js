'use strict';
// Saving: every change ends in one queued write of the open book's whole
// record; typing is debounced; the save indicator reports the state; the
// close guard makes the window's close wait for the last write.

const AUTOSAVE_DELAY_MS = 500;
const SAVE_COORDINATOR_MODULE = '/save-coordinator.mjs';

let latestSaveRequest = 0;
let autosaveTimer = null;
let autosaveGeneration = 0;
let nativeCloseGuardInstalled = false;
// Whether the most recently completed book write succeeded; a write that had
// no book to save settles the indicator on it.
let lastBookWriteSucceeded = true;

// The page's one save queue, created while the scripts are first evaluated.
const saveCoordinatorReady = import(SAVE_COORDINATOR_MODULE)
  .then((module) => module.createSaveCoordinator());
// Each save reports a missing queue itself; this only keeps the rejection handled.
saveCoordinatorReady.catch(() => {});

// Calls a host command through the bridge; rejects with the host's error text.
function invokeCommand(command, args = {}) {
  const bridge = globalThis.zeltoBridge;
  if (!bridge || typeof bridge.invoke !== 'function') {
    return Promise.reject('The desktop host is not available.');
  }
  return bridge.invoke(command, args);
}

// The text of a failure: a command's error is already its text.
function describeError(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}

function setSaveIndicator(state) {
  const text = document.getElementById('save-indicator-text');
  if (!text) return;
  if (state === 'saving') text.textContent = 'Saving...';
  else if (state === 'error') text.textContent = 'Save failed';
  else text.textContent = 'Saved';
}

function findOpenBook() {
  if (!activeBookId) return null;
  return books.find((book) => book && book.id === activeBookId) || null;
}

function syncActiveBook() {
  const book = findOpenBook();
  if (!book || !manuscriptData) return;
  book.manuscript = manuscriptData;
  book.title = manuscriptData.title || UNTITLED_BOOK_TITLE;
  book.modifiedAt = Date.now();
}

function getCurrentWorkspaceSettings() {
  return { typography: typographySettings, theme: getCurrentTheme(), macros: textMacros };
}

// Requests a save of the open book. The record is snapshotted now, before
// earlier writes finish, so later edits or a book switch never change it.
function saveStateToStorage(saveGeneration = null) {
  const requestNumber = ++latestSaveRequest;
  syncActiveBook();
  const book = findOpenBook();
  const snapshot = book
    ? { bookId: book.id, recordText: createBookRecordText(book, getCurrentWorkspaceSettings()) }
    : null;
  const maySetFinalState = () => requestNumber === latestSaveRequest
    && autosaveTimer === null
    && (saveGeneration === null || saveGeneration === autosaveGeneration);
  return queueBookWrite(snapshot, maySetFinalState);
}

// Saves a book other than the open one as it is now (its modifiedAt is kept),
// through the same queue.
function saveBookSnapshot(book) {
  const requestNumber = ++latestSaveRequest;
  const snapshot = { bookId: book.id, recordText: createBookRecordText(book, getCurrentWorkspaceSettings()) };
  return queueBookWrite(snapshot, () => requestNumber === latestSaveRequest && autosaveTimer === null);
}

async function queueBookWrite(snapshot, maySetFinalState) {
  let coordinator;
  try {
    coordinator = await saveCoordinatorReady;
  } catch (error) {
    console.warn('Secure book save failed.', error);
    setSaveIndicator('error');
    return false;
  }
  return coordinator.enqueue(() => writeBookSnapshot(snapshot, maySetFinalState));
}

async function writeBookSnapshot(snapshot, maySetFinalState) {
  if (!storageConfigured) {
    setSaveIndicator('error');
    refreshAfterWrite();
    return false;
  }
  if (!snapshot) {
    // Nothing to write; when this is the last word, show how the last real
    // write ended instead of leaving an earlier "Saving..." behind.
    if (maySetFinalState()) setSaveIndicator(lastBookWriteSucceeded ? 'saved' : 'error');
    return false;
  }
  setSaveIndicator('saving');
  let saved = false;
  try {
    await invokeCommand('save_book', {
      bookId: snapshot.bookId,
      book: snapshot.recordText,
      passphrase: secureSyncPassphrase
    });
    saved = true;
  } catch (error) {
    console.warn('Secure book save failed.', error);
  }
  lastBookWriteSucceeded = saved;
  if (saved) queueAutomaticGoogleDriveBookSync(snapshot.bookId);
  if (maySetFinalState()) setSaveIndicator(saved ? 'saved' : 'error');
  refreshAfterWrite();
  return saved;
}

function refreshAfterWrite() {
  calculateTotalWords();
  if (activeView === 'home') renderBookLibrary();
}

function cancelAutosave() {
  if (autosaveTimer !== null) {
    clearTimeout(autosaveTimer);
    autosaveTimer = null;
  }
}

function scheduleAutosave() {
  cancelAutosave();
  const generation = ++autosaveGeneration;
  setSaveIndicator('saving');
  autosaveTimer = setTimeout(() => {
    autosaveTimer = null;
    saveStateToStorage(generation);
  }, AUTOSAVE_DELAY_MS);
}

function installPageSavers() {
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden' && autosaveTimer !== null) {
      cancelAutosave();
      saveStateToStorage();
    }
  });
  window.addEventListener('pagehide', () => {
    cancelAutosave();
    cancelAutomaticGoogleDriveBookSync();
    if (!nativeCloseGuardInstalled) saveStateToStorage();
  });
}

async function flushBeforeClose() {
  cancelAutosave();
  if (document.activeElement && typeof document.activeElement.blur === 'function') {
    document.activeElement.blur();
  }
  document.body.inert = true;
  setAppLoading(true, 'Saving your changes…');
  if (findOpenBook()) return saveStateToStorage();
  const coordinator = await saveCoordinatorReady;
  await coordinator.drain();
  return true;
}

function reportFailedClose(error) {
  document.body.inert = false;
  setAppLoading(false);
  setSaveIndicator('error');
  window.alert(`Could not close safely: ${describeError(error)}. Your book is still open; check storage and retry.`);
}

// Never fails to its caller: a failure is reported and closing is then left
// to the window (the page-hide saver still saves).
async function installNativeCloseGuard() {
  const bridge = globalThis.zeltoBridge;
  const nativeWindow = bridge && typeof bridge.getCurrentWindow === 'function' ? bridge.getCurrentWindow() : null;
  if (!nativeWindow || typeof bridge.invoke !== 'function') return;
  try {
    const { installCloseSaveGuard } = await import(SAVE_COORDINATOR_MODULE);
    await installCloseSaveGuard({
      nativeWindow,
      flush: flushBeforeClose,
      close: () => invokeCommand('close_after_save'),
      onError: reportFailedClose
    });
    nativeCloseGuardInstalled = true;
  } catch (error) {
    console.error('Could not protect unsaved changes on close.', error);
    setSaveIndicator('error');
  }
}
