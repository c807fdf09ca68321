// Shared steps of the editor and binder browser tests: a stored book opened
// in the editor view, and reading a book back from storage.
import { DRIVE_OFF, RECORDING_SAVE_BOOK, book, record, seedAndRestart } from './page-helpers.mjs';
import { startApp, waitUntil } from './harness.mjs';

export const BOOK_ID = 'book-1';

// A book with the four reference roots already in place.
export function itemsWithRoots(items) {
  const roots = ['character', 'location', 'notes', 'research'].map((key) => ({
    id: `f-root-${key}-1`, type: 'folder', rootSection: key,
    title: key === 'notes' ? 'Notes' : key[0].toUpperCase() + key.slice(1), expanded: true, content: '', children: [],
  }));
  return [...items, ...roots];
}

// Starts the app on a stored book (saves recorded in window.__saves and
// stored for real) and shows the editor view.
export async function openBookInEditor(items, { stubs = {} } = {}) {
  const app = await startApp({ stubs: { ...DRIVE_OFF, save_book: RECORDING_SAVE_BOOK, ...stubs } });
  await seedAndRestart(app, [[BOOK_ID, record(book(BOOK_ID, { title: 'Draft', modifiedAt: 5, items }))]]);
  await app.page.evaluate(() => switchMainView('editor'));
  return app;
}

// The stored book as the host gives it back.
export async function storedManuscript(page, bookId = BOOK_ID) {
  const texts = await page.evaluate(() => zeltoBridge.invoke('load_books', { passphrase: null }));
  const found = texts.map((text) => JSON.parse(text).book).find((b) => b.id === bookId);
  return found ? found.manuscript : null;
}

export const saveCount = (page) => page.evaluate(() => (window.__saves ?? []).length);

// The main body's edits reach its item a moment after the keys (at once
// before a save or when the body loses the focus): the item's content once
// it holds what the body shows.
export async function storedBodyContent(page, itemId) {
  await waitUntil(() => page.evaluate((id) => findItemById(id).content === document.getElementById('primary-editor').innerHTML, itemId));
  return page.evaluate((id) => findItemById(id).content, itemId);
}
