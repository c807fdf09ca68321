// What the author does to the library's books: open, create, copy, rename
// and delete one, and showing a book after the library was read again (a
// restore or a sync); and what start-up learns of the library. Each changes the library or the open book and announces what
// changed; the views draw it.
import { ROOT_REFERENCE_SECTIONS, SAMPLE_MANUSCRIPT, UNTITLED_BOOK_TITLE, createEmptyManuscript, createRootReferenceSection, ensureRootReferenceSections, getBookTitle, isPlainRecord, walkItems } from '../model/model.js';
import { shortenForDisplay } from '../model/text-content.js';
import { blurFocusedField, runWithAppLoading } from './loading.js';
import { announce, BOOK_TITLE_CHANGED, DRIVE_CHANGED, ITEMS_CHANGED, LIBRARY_CHANGED, MAIN_VIEW_REQUESTED, SETTINGS_REQUESTED } from './page-events.js';
import { activeBookId, activeItemId, books, createBookId, findBook, findItemById, libraryOutline, manuscriptData, setActiveBookId, setActiveItemId, setBooks, setLibraryOutline, setLibraryRecoveryError, setManuscriptData, setStorageConfigured, storageConfigured } from './page-state.js';
import { findOpenBook, invokeCommand, saveBookSnapshot, saveCoordinatorReady, saveOpenBookIfUnsaved, saveStateToStorage, setSaveIndicator, syncActiveBook } from './saving.js';
import { clearEmptyBookWorkspace, selectItem } from './selection.js';

const OPEN_BOOK_SAVE_FAILED_ALERT = 'Could not save the current book. Please resolve the save error before switching books.';

let bookDeletionRunning = false;

// While the library is shown in outline: settles once the books are in.
let libraryReading = null;
let libraryReadingEnded = null;

// Shows the library's books in outline (page-state.js) while their whole
// texts are read; the start-up draws the library once it has them.
// Opening, copying, deleting or creating a book meanwhile waits until the
// books are in.
export function showLibraryOutline(outlineBooks) {
  setLibraryOutline(outlineBooks);
  libraryReading ??= new Promise((resolve) => {
    libraryReadingEnded = resolve;
  });
}

// The books are in (or could not be read): the library shows them.
export function endLibraryOutline() {
  if (!libraryOutline) return;
  setLibraryOutline(null);
  libraryReading = null;
  libraryReadingEnded();
  announce(LIBRARY_CHANGED);
}

// Settles once the library's books are in (at once when they are).
export function whenLibraryRead() {
  return libraryReading ?? Promise.resolve();
}

// Shows a book (null: none) as the open book: its title, its items, the
// selected item and the Drive state of the open book. The selected item is
// kept when keepSelection is set and the book still has it; else the first
// document is selected, or nothing when the book has none.
export function showBook(book, { keepSelection = false } = {}) {
  setActiveBookId(book ? book.id : null);
  setManuscriptData(book && isPlainRecord(book.manuscript) ? book.manuscript : createEmptyManuscript());
  // The first document, found without listing the book's every document.
  const first = walkItems(manuscriptData.items, (item) => (item.type === 'scene' ? item : null));
  const kept = keepSelection && activeItemId && findItemById(activeItemId) ? activeItemId : null;
  const selected = kept || (first ? first.id : null);
  setActiveItemId(selected);
  announce(BOOK_TITLE_CHANGED);
  announce(ITEMS_CHANGED);
  if (selected) selectItem(selected);
  else clearEmptyBookWorkspace();
  announce(DRIVE_CHANGED);
}

// Opens a book into the editor; answers whether it was opened. Opening
// another book first saves the open one and refuses when that fails.
export async function openBook(id) {
  if (!storageConfigured) {
    announce(SETTINGS_REQUESTED);
    return false;
  }
  if (libraryOutline) await whenLibraryRead();
  const book = findBook(id);
  if (!book) return false;
  const title = shortenForDisplay(getBookTitle(book) || 'book');
  blurFocusedField();
  document.body.inert = true;
  let opened = false;
  try {
    opened = await runWithAppLoading(`Opening ${title}…`, async () => {
      if (activeBookId !== id && !(await saveOpenBookIfUnsaved())) return false;
      showBook(book);
      announce(MAIN_VIEW_REQUESTED, 'editor');
      return true;
    });
  } finally {
    document.body.inert = false;
  }
  if (!opened) window.alert(OPEN_BOOK_SAVE_FAILED_ALERT);
  return opened;
}

// A new book is only in memory until its first save. When it cannot be
// opened (the open book could not be saved), it is stored on its own, and
// left out of the library when even that fails, so the library never shows a
// book that would be gone after a restart.
async function openAndStoreNewBook(book) {
  setBooks([...books, book]);
  if (await openBook(book.id)) {
    await saveStateToStorage();
    return;
  }
  if (!(await saveBookSnapshot(book))) {
    setBooks(books.filter((other) => other !== book));
    announce(LIBRARY_CHANGED);
  }
}

// A new, empty book with the reference sections, opened once it is added
// (to the library as read: a new book is never lost to the books' arrival).
export async function createBook(title) {
  if (libraryOutline) await whenLibraryRead();
  const items = [];
  for (const section of ROOT_REFERENCE_SECTIONS) items.push(createRootReferenceSection(section, items));
  return openAndStoreNewBook({ id: createBookId(), title, manuscript: { title, items }, modifiedAt: Date.now() });
}

export function getCopiedBookTitle(title) {
  const base = `${title || UNTITLED_BOOK_TITLE} (Copy)`;
  const taken = new Set(books.filter(isPlainRecord).map((book) => getBookTitle(book).trim().toLocaleLowerCase()));
  if (!taken.has(base.toLocaleLowerCase())) return base;
  for (let number = 2; ; number += 1) {
    const candidate = `${base} ${number}`;
    if (!taken.has(candidate.toLocaleLowerCase())) return candidate;
  }
}

// The copy shares nothing with its source and keeps every item id.
export async function copyBook(id) {
  if (!storageConfigured) {
    announce(SETTINGS_REQUESTED);
    return;
  }
  if (libraryOutline) await whenLibraryRead();
  const source = findBook(id);
  if (!source || !isPlainRecord(source.manuscript)) return;
  const title = getCopiedBookTitle(getBookTitle(source));
  const manuscript = JSON.parse(JSON.stringify(source.manuscript));
  manuscript.title = title;
  ensureRootReferenceSections(manuscript);
  return openAndStoreNewBook({ id: createBookId(), title, manuscript, modifiedAt: Date.now() });
}

// Renames the open book (a title of white space only leaves it as it is).
export function renameOpenBook(title) {
  const trimmed = String(title ?? '').trim();
  if (!trimmed || !findOpenBook()) return;
  manuscriptData.title = trimmed;
  syncActiveBook();
  announce(BOOK_TITLE_CHANGED);
  saveStateToStorage();
}

// Replaces the open book's manuscript with the sample, saved at once.
export function replaceOpenBookWithSample() {
  setManuscriptData(JSON.parse(JSON.stringify(SAMPLE_MANUSCRIPT)));
  ensureRootReferenceSections(manuscriptData);
  saveStateToStorage();
  announce(BOOK_TITLE_CHANGED);
  announce(ITEMS_CHANGED);
  selectItem('s-1');
}

// Stores the open book's export presets with its save; a failed save leaves
// them as they were. Answers whether they were stored.
export async function storeExportPresets(book, list) {
  const hadPresets = Object.prototype.hasOwnProperty.call(book, 'exportPresets');
  const previous = book.exportPresets;
  book.exportPresets = list;
  if (await saveStateToStorage()) return true;
  if (hadPresets) book.exportPresets = previous;
  else delete book.exportPresets;
  return false;
}

// The delete goes through the save queue behind every write already queued.
function deleteBookFile(bookId) {
  return saveCoordinatorReady.then((coordinator) => coordinator.enqueue(() => invokeCommand('delete_book', { bookId })));
}

// Deletes a book's file, then the book; answers whether it was deleted.
export async function deleteBook(id) {
  const book = findBook(id);
  if (!book || bookDeletionRunning) return false;
  bookDeletionRunning = true;
  // While its file is being deleted the book is not the open one, so no save
  // requested meanwhile (an autosave, the save shortcut, the close guard)
  // can queue a snapshot of it behind the delete and bring it back.
  const wasOpen = activeBookId === id;
  if (wasOpen) setActiveBookId(null);
  try {
    await deleteBookFile(id);
  } catch (error) {
    console.warn('Secure book deletion failed.', error);
    setSaveIndicator('error', error);
    if (wasOpen && activeBookId === null) setActiveBookId(id);
    return false;
  } finally {
    bookDeletionRunning = false;
  }
  setBooks(books.filter((other) => other !== book));
  if (wasOpen) showBook(null);
  saveStateToStorage();
  announce(LIBRARY_CHANGED);
  return true;
}

// The library before it is read: no book.
export function showEmptyLibrary() {
  setBooks([]);
  showBook(null);
}

// Whether the library folder is set up.
export function noteStorageConfigured(configured) {
  setStorageConfigured(configured);
}

// Why the library could not be read ('' once it was).
export function noteLibraryRecoveryError(text) {
  setLibraryRecoveryError(text);
}
