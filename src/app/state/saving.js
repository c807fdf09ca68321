// Saving: every change ends in one queued write of the open book's record
// (the whole, or its edits since the book's last write); typing is
// debounced; the save indicator reports the state; the close guard makes the
// window's close wait for the last write.
import { UNTITLED_BOOK_TITLE } from '../model/model.js';
import { bookRecordTextPieces, piecesLength, randomTag, textPiecesAlike } from '../model/record-pieces.js';
import { pieceEdits, textEdits } from '../model/text-edits.js';
import { utf8Bytes } from '../model/utf8.js';
import { addKeptOutsideVersion } from './library-notices.js';
import { setAppLoading } from './loading.js';
import { announce, BOOK_WRITTEN, PAGE_HIDDEN } from './page-events.js';
import { drawBesideTyping } from './typing-pace.js';
import { activeBookId, books, currentTheme, legacyBooksAwaitingFile, manuscriptData, secureSyncPassphrase, storageConfigured, textMacros, typographySettings } from './page-state.js';

const AUTOSAVE_DELAY_MS = 500;
// Typing that goes on without a pause still has its book written this long
// after the first change not written yet: a crash loses at most about this.
const AUTOSAVE_LONGEST_WAIT_MS = 1000;
// After a failed write, a book with unsaved changes is written again on its
// own, first this long after the failure, each next try twice as long after
// the one before, up to the longest.
const RETRY_FIRST_DELAY_MS = 2000;
const RETRY_LONGEST_DELAY_MS = 60000;
const SAVE_COORDINATOR_MODULE = '/save-coordinator.mjs';

let latestSaveRequest = 0;
export let autosaveTimer = null;
let autosaveGeneration = 0;
// When the pending autosave must fire at the latest (performance.now()), or
// null: set by the first change after the open book's last snapshot.
let autosaveDeadline = null;
export let nativeCloseGuardInstalled = false;
// Whether the most recently completed book write succeeded, and why not; a
// write that had no book to save settles the indicator on it.
let lastBookWriteSucceeded = true;
export let lastSaveFailureReason = '';

// The per-book "unsaved changes" mark, by book id: `edited` counts the
// book's edits, `saved` is the edit count of the newest snapshot written
// successfully. Every edit (each scheduleAutosave and saveStateToStorage)
// sets the mark; a successful write of a snapshot taken after the book's
// last edit clears it. A failed write leaves it set.
const bookEditRevisions = new Map();

// The page's one save queue, created while the scripts are first evaluated.
export const saveCoordinatorReady = import(SAVE_COORDINATOR_MODULE)
  .then((module) => module.createSaveCoordinator());
// Each save reports a missing queue itself; this only keeps the rejection handled.
saveCoordinatorReady.catch(() => {});

// Calls a host command through the bridge; rejects with the host's error text.
export function invokeCommand(command, args = {}) {
  const bridge = globalThis.zeltoBridge;
  if (!bridge || typeof bridge.invoke !== 'function') {
    return Promise.reject('The desktop host is not available.');
  }
  return bridge.invoke(command, args);
}

// The text of a failure: a command's error is already its text.
export function describeError(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}

const SAVE_INDICATOR_STATES = Object.freeze({
  saving: { text: 'Saving...', classes: ['text-gray-500', 'dark:text-zinc-400'] },
  saved: { text: 'Saved', classes: ['text-gray-500', 'dark:text-zinc-400'] },
  error: { text: 'Save failed', classes: ['text-amber-700', 'dark:text-amber-400'] }
});
const SAVE_INDICATOR_CLASSES = Object.freeze(['text-gray-500', 'dark:text-zinc-400', 'text-amber-700', 'dark:text-amber-400']);

// "saving", "error" (with the reason, the host's error text, when known) or
// anything else for "Saved". Each state has its own icon; a failure shows in
// a warning colour and its reason on hover and to screen readers.
// The reason of the failure the indicator shows, or '' while it shows none.
let shownFailureReason = '';

export function setSaveIndicator(state, reason = '') {
  const key = state === 'saving' || state === 'error' ? state : 'saved';
  const why = key === 'error' ? describeError(reason || '') : '';
  shownFailureReason = why;
  drawBesideTyping('save-indicator', () => drawSaveIndicator(key, why));
}

function drawSaveIndicator(key, why) {
  const text = document.getElementById('save-indicator-text');
  if (!text) return;
  const shown = SAVE_INDICATOR_STATES[key];
  const indicator = document.getElementById('save-indicator');
  // Every key typed asks for "Saving..." again: what already shows it is
  // left alone, so the header is not restyled and redrawn for nothing.
  if (indicator && indicator.dataset.state === key && text.textContent === shown.text
    && (indicator.getAttribute('data-tooltip') || '') === why) return;
  text.textContent = shown.text;
  if (!indicator) return;
  indicator.dataset.state = key;
  indicator.classList.remove(...SAVE_INDICATOR_CLASSES);
  indicator.classList.add(...shown.classes);
  indicator.querySelectorAll('[data-save-icon]').forEach((icon) => {
    icon.classList.toggle('hidden', icon.getAttribute('data-save-icon') !== key);
  });
  const spoken = document.getElementById('save-indicator-reason');
  if (spoken) spoken.textContent = why ? `: ${why}` : '';
  if (why) {
    indicator.setAttribute('data-tooltip', why);
    indicator.classList.add('responsive-tooltip', 'responsive-tooltip--below');
  } else {
    indicator.removeAttribute('data-tooltip');
    indicator.classList.remove('responsive-tooltip', 'responsive-tooltip--below');
  }
}

// The indicator's icon turns while a write runs longer than a moment; a
// quick write (the usual one, of a few changes) leaves it still, so its
// frames are not drawn between the author's keys. Answers the stop.
const TURN_SAVE_ICON_AFTER_MS = 600;

function turnSaveIconWhileSlow() {
  const indicator = document.getElementById('save-indicator');
  if (!indicator) return () => {};
  const timer = setTimeout(() => indicator.classList.add('is-writing'), TURN_SAVE_ICON_AFTER_MS);
  return () => {
    clearTimeout(timer);
    if (indicator.classList.contains('is-writing')) indicator.classList.remove('is-writing');
  };
}

// ---- The unsaved-changes mark ----------------------------------------------

function getBookEditEntry(bookId) {
  let entry = bookEditRevisions.get(bookId);
  if (!entry) {
    entry = { edited: 0, saved: 0 };
    bookEditRevisions.set(bookId, entry);
  }
  return entry;
}

// Sets the mark: the book (by default the open one) has changes that are not
// stored yet.
export function markBookUnsaved(bookId = activeBookId) {
  if (!bookId) return;
  getBookEditEntry(bookId).edited += 1;
}

// The workspace settings (theme, macros) are stored in the book records. A
// settings change made while no book is open is held here and makes the next
// book that opens unsaved, so that its next write (at the latest when the
// window closes or another book opens) stores the settings.
let settingsAwaitingBook = false;

export function hasUnsavedChanges(bookId = activeBookId) {
  if (settingsAwaitingBook && bookId && bookId === activeBookId) return true;
  const entry = bookId ? bookEditRevisions.get(bookId) : null;
  return Boolean(entry) && entry.edited > entry.saved;
}

function noteBookSnapshotSaved(bookId, revision) {
  const entry = getBookEditEntry(bookId);
  entry.saved = Math.max(entry.saved, revision);
}

// Stores a change of the workspace settings with the open book, or holds it
// for the next book that opens.
export function saveSettingsChange() {
  if (!findOpenBook()) settingsAwaitingBook = true;
  return saveStateToStorage();
}

// Forgets every mark: the library was replaced by the stored books.
export function forgetUnsavedChanges() {
  bookEditRevisions.clear();
}

// Saves the open book when it has unsaved changes (a pending autosave is
// folded into this save); answers whether its latest changes are stored.
// A book that was only opened and read is not written, so it keeps its
// edited time and its place in the library.
export function saveOpenBookIfUnsaved() {
  if (!findOpenBook() || !hasUnsavedChanges()) return Promise.resolve(true);
  cancelAutosave();
  return saveStateToStorage();
}

export function findOpenBook() {
  if (!activeBookId) return null;
  return books.find((book) => book && book.id === activeBookId) || null;
}

export function syncActiveBook() {
  const book = findOpenBook();
  if (!book || !manuscriptData) return;
  book.manuscript = manuscriptData;
  book.title = manuscriptData.title || UNTITLED_BOOK_TITLE;
  book.modifiedAt = Date.now();
}

function getCurrentWorkspaceSettings() {
  const settings = { typography: typographySettings, theme: currentTheme, macros: textMacros };
  if (legacyBooksAwaitingFile) settings.legacyBooksAwaitingFile = legacyBooksAwaitingFile;
  return settings;
}

// Edits a view holds back for a moment (the main body's, while the author
// types) are stored into the book before any snapshot of it is taken.
const pendingEditStores = [];

export function addPendingEditStore(store) {
  pendingEditStores.push(store);
}

// Requests a save of the open book. The record is snapshotted now, before
// earlier writes finish, so later edits or a book switch never change it.
export function saveStateToStorage(saveGeneration = null) {
  pendingEditStores.forEach((store) => store());
  const requestNumber = ++latestSaveRequest;
  markBookUnsaved();
  syncActiveBook();
  // Every change made so far is in this snapshot.
  autosaveDeadline = null;
  const book = findOpenBook();
  const snapshot = book
    ? {
      bookId: book.id,
      recordPieces: bookRecordPieces(book),
      revision: getBookEditEntry(book.id).edited,
      // The open book's write is stamped as the newest, whose settings the
      // next start reads.
      carriesSettings: true
    }
    : null;
  const maySetFinalState = () => requestNumber === latestSaveRequest
    && autosaveTimer === null
    && (saveGeneration === null || saveGeneration === autosaveGeneration);
  return queueBookWrite(snapshot, maySetFinalState);
}

// Saves a book other than the open one as it is now (its modifiedAt is kept),
// through the same queue.
export function saveBookSnapshot(book) {
  const requestNumber = ++latestSaveRequest;
  const snapshot = {
    bookId: book.id,
    recordPieces: bookRecordPieces(book),
    revision: getBookEditEntry(book.id).edited
  };
  return queueBookWrite(snapshot, () => requestNumber === latestSaveRequest && autosaveTimer === null);
}

// The write of each book that waits in the queue and has not started, by
// book id. A newer snapshot of that book joins it: it replaces the waiting
// one, which it contains, and the requests share the write's answer. So at
// most one write of a book waits behind the running one, however many
// changes come meanwhile.
const waitingBookWrites = new Map();

function queueBookWrite(snapshot, maySetFinalState) {
  const bookId = snapshot ? snapshot.bookId : null;
  const waiting = bookId !== null ? waitingBookWrites.get(bookId) : undefined;
  if (waiting) {
    waiting.snapshot = snapshot;
    waiting.maySetFinalState = maySetFinalState;
    return waiting.answer;
  }
  const write = { snapshot, maySetFinalState };
  if (bookId !== null) waitingBookWrites.set(bookId, write);
  write.answer = enqueueBookWrite(write);
  return write.answer;
}

async function enqueueBookWrite(write) {
  const started = () => {
    if (write.snapshot && waitingBookWrites.get(write.snapshot.bookId) === write) waitingBookWrites.delete(write.snapshot.bookId);
  };
  let coordinator;
  try {
    coordinator = await saveCoordinatorReady;
  } catch (error) {
    started();
    console.warn('Secure book save failed.', error);
    setSaveIndicator('error', error);
    return false;
  }
  return coordinator.enqueue(() => {
    started();
    return writeBookSnapshot(write.snapshot, write.maySetFinalState);
  });
}

const STORAGE_NOT_READY_REASON = 'The library\'s storage is not ready, so nothing can be saved yet.';

async function writeBookSnapshot(snapshot, maySetFinalState) {
  if (!storageConfigured) {
    setSaveIndicator('error', STORAGE_NOT_READY_REASON);
    announce(BOOK_WRITTEN, { bookId: snapshot ? snapshot.bookId : null, saved: false });
    return false;
  }
  if (!snapshot) {
    // Nothing to write; when this is the last word, show how the last real
    // write ended instead of leaving an earlier "Saving..." behind.
    if (maySetFinalState()) setSaveIndicator(lastBookWriteSucceeded ? 'saved' : 'error', lastSaveFailureReason);
    return false;
  }
  setSaveIndicator('saving');
  const stopTurning = turnSaveIconWhileSlow();
  let saved = false;
  try {
    const answer = await writeBookRecord(snapshot.bookId, snapshot.recordPieces);
    saved = true;
    // The book's file had been changed by another program: the host kept
    // that version as a book of its own before writing this one.
    if (answer && typeof answer.outsideVersionKeptAs === 'string') {
      addKeptOutsideVersion({ bookId: snapshot.bookId, keptId: answer.outsideVersionKeptAs }, invokeCommand);
    }
  } catch (error) {
    console.warn('Secure book save failed.', error);
    lastSaveFailureReason = describeError(error);
  } finally {
    stopTurning();
  }
  lastBookWriteSucceeded = saved;
  if (saved) noteBookSnapshotSaved(snapshot.bookId, snapshot.revision);
  noteWriteForRetry(snapshot.bookId, saved);
  if (saved && snapshot.carriesSettings) settingsAwaitingBook = false;
  if (maySetFinalState()) setSaveIndicator(saved ? 'saved' : 'error', lastSaveFailureReason);
  announce(BOOK_WRITTEN, { bookId: snapshot.bookId, saved });
  return saved;
}

// ---- Writing only what changed ---------------------------------------------

// The text each book was last written with (in pieces, record-pieces.js),
// and the name the host keeps it under: the book's next write sends the
// edits from that text to its own instead of the whole record, which for a
// long book is megabytes a second while the author types. Kept for as many
// books as the host keeps.
const writtenRecords = new Map();
const WRITTEN_RECORDS_KEPT = 4;
// Edits that would insert more than this share of the record go as the whole.
const MOST_EDITED_SHARE = 0.25;
// Names of this page's writes: a random part, so that no other page's write
// is ever taken for one of these (made at the first write), and a count.
let writeNamePrefix = null;
let writeCount = 0;

// The record text the open book was read with at start, until its first
// write: the host takes it as that write's base when the book's file still
// holds exactly this text (named by its digest), so even the first write of
// a long book sends only its edits. One book's only: a book opened later
// from the library is written whole the first time.
let loadedBookText = null;

export function noteLoadedBookText(bookId, text) {
  const loaded = typeof text === 'string' ? { bookId, text, base: null } : null;
  loadedBookText = loaded;
  // The digest of a long book's text takes tens of milliseconds, and so does
  // the first cut of its record into pieces, which keeps the quoted forms of
  // its long strings for the writes after it: both are made while the page
  // is idle after the open, not on the author's first key.
  if (loaded) {
    whenIdle(() => {
      if (loadedBookText !== loaded) return;
      loaded.base = digestBase(text);
      const book = findOpenBook();
      if (book && book.id === bookId) {
        try {
          bookRecordPieces(book);
        } catch {
          // A record that cannot be cut now is cut, or written whole, by its write.
        }
      }
    });
  }
}

// Runs `run` when the page is idle; where the engine has no idle callback
// (the window's), a moment after the start, not within it.
const IDLE_FALLBACK_DELAY_MS = 1000;

function whenIdle(run) {
  if (typeof requestIdleCallback === 'function') requestIdleCallback(run, { timeout: 2000 });
  else setTimeout(run, IDLE_FALLBACK_DELAY_MS);
}

// The name of a text as a write's base: the base64 SHA-256 digest of its
// UTF-8 bytes; null when the engine cannot make one.
async function digestBase(text) {
  if (!globalThis.crypto || !crypto.subtle) return null;
  try {
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', utf8Bytes(text)));
    let binary = '';
    for (const byte of digest) binary += String.fromCharCode(byte);
    return `${BOOK_FILE_BASE_PREFIX}${btoa(binary)}`;
  } catch {
    return null;
  }
}

// The base of the book's first write, whose record is `pieces`: its text as
// read, named by its digest (digestBase) and cut alike those pieces
// (textPiecesAlike), so that the write compares the two a piece at a time,
// not as whole texts; null without a name.
async function loadedTextBase(bookId, pieces) {
  const loaded = loadedBookText;
  if (!loaded || loaded.bookId !== bookId) return null;
  loadedBookText = null;
  const name = await (loaded.base ?? digestBase(loaded.text));
  return name === null ? null : { name, pieces: textPiecesAlike(loaded.text, pieces) };
}
const BOOK_FILE_BASE_PREFIX = 'file:';

// The book's record text as it is now, in pieces: its `book` and the
// workspace settings.
function bookRecordPieces(book) {
  return bookRecordTextPieces(book, getCurrentWorkspaceSettings());
}

// The edits from the last written text of a book to its record now, or null
// when the whole text is as cheap to send.
function editsSinceLastWrite(last, pieces) {
  const most = piecesLength(pieces) * MOST_EDITED_SHARE;
  return pieceEdits(last.pieces, pieces, most) ?? textEdits(last.pieces.join(''), pieces.join(''), most);
}

// Writes the book's record through the host: the edits from its last written
// text when the page has it, the whole text when not or when the host no
// longer has that text; answers the host's answer. An edits write that fails
// is made again whole, whose failure is the one reported.
async function writeBookRecord(bookId, pieces) {
  writeNamePrefix ??= randomTag();
  const keepAs = `${writeNamePrefix}-${++writeCount}`;
  const last = writtenRecords.get(bookId) ?? await loadedTextBase(bookId, pieces);
  writtenRecords.delete(bookId);
  let answer;
  const edits = last ? editsSinceLastWrite(last, pieces) : null;
  if (edits) {
    try {
      const reply = await invokeCommand('save_book_edits', {
        bookId, base: last.name, edits: JSON.stringify(edits), keepAs, passphrase: secureSyncPassphrase
      });
      if (!(reply && reply.baseUnknown === true)) answer = reply;
    } catch (error) {
      console.warn('Saving the changes alone failed; saving the whole book.', error);
    }
  }
  if (answer === undefined) {
    answer = await invokeCommand('save_book', { bookId, book: pieces.join(''), passphrase: secureSyncPassphrase, keepAs });
  }
  writtenRecords.set(bookId, { name: keepAs, pieces });
  if (writtenRecords.size > WRITTEN_RECORDS_KEPT) writtenRecords.delete(writtenRecords.keys().next().value);
  return answer;
}

// ---- Trying again after a failed write --------------------------------------

// The retry of each book whose last write failed, by book id: its timer and
// the wait before the next try. Any write of the book ends the wait; a
// success forgets it, a failure waits twice as long for the next try.
const bookWriteRetries = new Map();

function noteWriteForRetry(bookId, saved) {
  const retry = bookWriteRetries.get(bookId);
  if (retry) clearTimeout(retry.timer);
  if (saved) {
    bookWriteRetries.delete(bookId);
    return;
  }
  const delay = retry ? Math.min(retry.delay * 2, RETRY_LONGEST_DELAY_MS) : RETRY_FIRST_DELAY_MS;
  bookWriteRetries.set(bookId, { delay, timer: setTimeout(() => retryBookWrite(bookId), delay) });
}

// Writes the book again when it still has changes not stored: the open book
// through the usual save, another book as it is.
function retryBookWrite(bookId) {
  const retry = bookWriteRetries.get(bookId);
  if (retry) retry.timer = null;
  if (!hasUnsavedChanges(bookId)) {
    bookWriteRetries.delete(bookId);
    return;
  }
  if (bookId === activeBookId && findOpenBook()) {
    saveStateToStorage();
    return;
  }
  const book = books.find((candidate) => candidate && candidate.id === bookId);
  if (book) saveBookSnapshot(book);
  else bookWriteRetries.delete(bookId);
}

function cancelAutosave() {
  if (autosaveTimer !== null) {
    clearTimeout(autosaveTimer);
    autosaveTimer = null;
  }
}

// The autosave fires once the changes pause for AUTOSAVE_DELAY_MS, and never
// later than AUTOSAVE_LONGEST_WAIT_MS after the first change it carries.
export function scheduleAutosave() {
  markBookUnsaved();
  cancelAutosave();
  const generation = ++autosaveGeneration;
  setSaveIndicator('saving');
  const now = performance.now();
  if (autosaveDeadline === null) autosaveDeadline = now + AUTOSAVE_LONGEST_WAIT_MS;
  const delay = Math.max(0, Math.min(AUTOSAVE_DELAY_MS, autosaveDeadline - now));
  autosaveTimer = setTimeout(() => {
    autosaveTimer = null;
    saveStateToStorage(generation);
  }, delay);
}

export function installPageSavers() {
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden' && autosaveTimer !== null) {
      cancelAutosave();
      saveStateToStorage();
    }
  });
  window.addEventListener('pagehide', () => {
    cancelAutosave();
    announce(PAGE_HIDDEN);
    if (!nativeCloseGuardInstalled) saveOpenBookIfUnsaved();
  });
}

async function flushBeforeClose() {
  cancelAutosave();
  if (document.activeElement && typeof document.activeElement.blur === 'function') {
    document.activeElement.blur();
  }
  document.body.inert = true;
  setAppLoading(true, 'Saving your changes…');
  // The open book is written when it has changes not stored yet; otherwise
  // the close waits for the queued writes, as it does with no book open.
  if (findOpenBook() && hasUnsavedChanges()) return saveStateToStorage();
  const coordinator = await saveCoordinatorReady;
  await coordinator.drain();
  return true;
}

// The close's failure as the author reads it: when the book could not be
// written, with the reason the save indicator shows, which it keeps.
function reportFailedClose(error) {
  document.body.inert = false;
  setAppLoading(false);
  const failure = describeError(error);
  const reason = shownFailureReason && shownFailureReason !== failure ? shownFailureReason : '';
  setSaveIndicator('error', reason || error);
  window.alert(`Could not close safely: ${reason ? `${failure}: ${reason}` : failure}. Your book is still open; check storage and retry.`);
}

// Never fails to its caller: a failure is reported and closing is then left
// to the window (the page-hide saver still saves).
export async function installNativeCloseGuard() {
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
    setSaveIndicator('error', error);
  }
}
