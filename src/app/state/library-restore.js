// Restoring the library from the library folder: the stored books, the
// workspace settings of the newest one, and the one-time migration of the
// legacy one-file library.
import { normalizeTextMacros } from '../model/macros.js';
import { classifyLegacyLibraryState, ensureRootReferenceSections, findNewestRecord, isPlainRecord, isValidBookId, keepRecordsWithOwnIds, parseBookRecords, prepareLegacyBooks } from '../model/model.js';
import { normalizeTypographySettings } from '../model/typography.js';
import { endLibraryOutline, showBook, showLibraryOutline, whenLibraryRead } from './library-actions.js';
import { noteLeftOutBookFiles } from './library-notices.js';
import { announce, THEME_RESTORED, TYPOGRAPHY_RESTORED } from './page-events.js';
import { books, createBookId, legacyBooksAwaitingFile, libraryOutline, secureSyncPassphrase, setBooks, setLegacyBooksAwaitingFile, setLibraryRecoveryError, setTextMacros, setTypographySettings } from './page-state.js';
import { findOpenBook, forgetUnsavedChanges, invokeCommand, lastSaveFailureReason, noteLoadedBookText, saveBookSnapshot, saveSettingsChange, saveStateToStorage, setSaveIndicator } from './saving.js';

function applyStoredWorkspaceSettings(settings) {
  const stored = isPlainRecord(settings) ? settings : {};
  if (stored.typography !== undefined && stored.typography !== null) {
    setTypographySettings(normalizeTypographySettings(stored.typography));
    announce(TYPOGRAPHY_RESTORED);
  }
  if (stored.theme !== undefined && stored.theme !== null) announce(THEME_RESTORED, stored.theme);
  setTextMacros(normalizeTextMacros(stored.macros));
  const awaiting = stored.legacyBooksAwaitingFile;
  setLegacyBooksAwaitingFile(Array.isArray(awaiting) ? awaiting.filter((id) => typeof id === 'string') : null);
}

// The stored record texts and the names of the book files the host left out
// (a host that answers the plain list names none).
function readBookListing(answer) {
  if (Array.isArray(answer)) return { texts: answer, leftOut: [] };
  const listing = isPlainRecord(answer) ? answer : {};
  return {
    texts: Array.isArray(listing.books) ? listing.books : [],
    leftOut: Array.isArray(listing.leftOut) ? listing.leftOut : []
  };
}

// `asked`: the answers to its questions (`books`, `legacy`) when the
// start-up asked them early (app/early-start-answers.js), or null.
export async function restoreLibraryFromFolder(invoke = invokeCommand, asked = null) {
  // A restore asked for while the start-up reads the books (after a sync)
  // comes after that reading: what it reads is newer.
  if (libraryOutline) await whenLibraryRead();
  return readAndRestoreLibrary(invoke, asked);
}

// `marks`: the names of its steps on the page's timeline (the start-up
// benchmarks read them).
async function readAndRestoreLibrary(invoke, asked, marks = STEP_MARKS) {
  performance.mark(marks.asked);
  const legacy = asked ? asked.legacy : null;
  const answer = await ((asked && asked.books) ?? invoke('load_books', { passphrase: secureSyncPassphrase, withLeftOut: true }));
  const { texts, leftOut } = readBookListing(answer);
  performance.mark(marks.answered);
  if (texts.length > 0) {
    const parsed = texts.map((text) => parseBookRecords([text])[0]);
    const records = keepRecordsWithOwnIds(parsed.filter(Boolean));
    noteLeftOutBookFiles(leftOut, texts.length - records.length);
    if (records.length === 0) return;
    const newest = findNewestRecord(records);
    applyStoredWorkspaceSettings(newest.settings);
    restoreBookLibraryState({ books: records.map((record) => record.book), activeBookId: newest.book.id });
    noteLoadedBookText(newest.book.id, texts[parsed.indexOf(newest)]);
    performance.mark(marks.restored);
    setLibraryRecoveryError('');
    await migrateRemainingLegacyBooks(invoke, legacy);
    return;
  }
  noteLeftOutBookFiles(leftOut);
  await migrateLegacyLibrary(invoke, legacy);
}

const STEP_MARKS = { asked: 'start-up:books-asked', answered: 'start-up:books-answered', restored: 'start-up:books-restored' };
const WHOLE_TEXT_MARKS = { asked: 'start-up:texts-asked', answered: 'start-up:texts-answered', restored: 'start-up:texts-restored' };

// The start-up's restore when the books were asked for in outline
// (`asked.books`, app/early-start-answers.js): the library is shown from
// the outline, and the answer is the rest of the restore, which reads the
// books' whole texts and restores the library from them as
// restoreLibraryFromFolder does; the start-up runs it once the library is
// on screen. The outline's records are only looked at: the settings, the open
// book and the library come from the whole records. Without a book to show
// the outline is the whole answer (it shortens only the texts of books):
// the library is restored from it at once, and the answer is null.
export async function restoreLibraryInOutline(invoke = invokeCommand, asked = null) {
  if (!asked || !asked.books) {
    await readAndRestoreLibrary(invoke, asked);
    return null;
  }
  performance.mark(STEP_MARKS.asked);
  const answer = await asked.books;
  const { texts } = readBookListing(answer);
  performance.mark(STEP_MARKS.answered);
  const records = parseBookRecords(texts);
  const ids = new Set();
  const shown = records.filter(({ book }) => isValidBookId(book.id) && !ids.has(book.id) && ids.add(book.id));
  if (shown.length === 0) {
    await readAndRestoreLibrary(invoke, { books: answer, legacy: asked.legacy });
    return null;
  }
  // The page is first drawn in the newest book's theme, as it will stay.
  const theme = findNewestRecord(shown).settings?.theme;
  if (theme !== undefined && theme !== null) announce(THEME_RESTORED, theme);
  showLibraryOutline(shown.map((record) => record.book));
  performance.mark(STEP_MARKS.restored);
  return async () => {
    try {
      await readAndRestoreLibrary(invoke, { legacy: asked.legacy }, WHOLE_TEXT_MARKS);
    } finally {
      endLibraryOutline();
    }
  };
}

// Saves migrated books: the open one through the normal save (which stamps
// it), the others as they are. Answers the ids of the books that could not be
// saved.
async function saveMigratedBooks(migratedBooks) {
  const openBook = findOpenBook();
  const others = migratedBooks.filter((book) => book !== openBook);
  const written = [...others];
  const writes = others.map(saveBookSnapshot);
  if (openBook && migratedBooks.includes(openBook)) {
    written.push(openBook);
    writes.push(saveStateToStorage());
  }
  const results = await Promise.all(writes);
  const failed = written.filter((book, index) => results[index] !== true).map((book) => book.id);
  if (failed.length > 0) setSaveIndicator('error', lastSaveFailureReason);
  return failed;
}

// After a migration pass: the legacy file goes once every book is stored;
// otherwise the books still waiting are noted in the settings, which the
// open book's write stores, so the next start migrates only them.
async function finishLegacyMigration(invoke, failedIds) {
  if (failedIds.length === 0) {
    await invoke('delete_legacy_book');
    setLegacyBooksAwaitingFile(null);
    return;
  }
  setLegacyBooksAwaitingFile(failedIds);
  const reason = lastSaveFailureReason;
  await saveSettingsChange();
  // The note's write does not hide that some books are still not stored.
  setSaveIndicator('error', reason);
}

// `asked`: the answer to this very question when it was asked early, or null.
async function readLegacyLibrary(invoke, asked = null) {
  const text = await (asked ?? invoke('load_legacy_book', { passphrase: secureSyncPassphrase }));
  return text === null || text === undefined ? null : JSON.parse(text);
}

async function migrateLegacyLibrary(invoke, asked = null) {
  const state = await readLegacyLibrary(invoke, asked);
  if (state === null) return;
  applyStoredWorkspaceSettings(isPlainRecord(state) ? state.settings : undefined);
  const legacy = classifyLegacyLibraryState(state);
  if (legacy.kind === 'library') {
    const legacyOpenBook = state.books.find((book) => isPlainRecord(book) && book.id === state.activeBookId);
    const migrated = prepareLegacyBooks(state.books);
    restoreBookLibraryState({ books: migrated, activeBookId: legacyOpenBook ? legacyOpenBook.id : null });
    if (migrated.length > 0) await finishLegacyMigration(invoke, await saveMigratedBooks(migrated));
    setLibraryRecoveryError('');
  } else if (legacy.kind === 'manuscript') {
    const book = { id: createBookId(), title: legacy.manuscript.title, manuscript: legacy.manuscript, modifiedAt: Date.now() };
    restoreBookLibraryState({ books: [book], activeBookId: book.id });
    if (await saveStateToStorage()) await invoke('delete_legacy_book');
    setLibraryRecoveryError('');
  }
}

// A migration that saved only some books leaves the legacy file beside the
// saved ones. While it is there, its books that never reached their own file
// (those noted as waiting; without that note, every book the library lacks)
// are migrated again, under the same ids as in the first pass, and the file
// goes once every one of them is stored. A migrated book the author deleted
// since is not brought back.
async function migrateRemainingLegacyBooks(invoke, asked = null) {
  let state;
  try {
    state = await readLegacyLibrary(invoke, asked);
  } catch (error) {
    console.warn('Encrypted folder library recovery failed.', error);
    return;
  }
  if (state === null || classifyLegacyLibraryState(state).kind !== 'library') return;
  const presentIds = new Set(books.map((book) => book.id));
  const awaiting = legacyBooksAwaitingFile ? new Set(legacyBooksAwaitingFile) : null;
  const missing = prepareLegacyBooks(state.books)
    .filter((book) => !presentIds.has(book.id) && (!awaiting || awaiting.has(book.id)));
  if (missing.length === 0) {
    await finishLegacyMigration(invoke, []);
    return;
  }
  missing.forEach((book) => ensureRootReferenceSections(book.manuscript));
  books.push(...missing);
  await finishLegacyMigration(invoke, await saveMigratedBooks(missing));
}

export function restoreBookLibraryState(state) {
  setBooks(Array.isArray(state.books) ? state.books.filter(isPlainRecord) : []);
  forgetUnsavedChanges();
  books.forEach((book) => ensureRootReferenceSections(book.manuscript));
  showBook(books.find((book) => book.id === state.activeBookId) || books[0] || null, { keepSelection: true });
}
