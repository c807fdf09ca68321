// What the library tells the author about stored files it did not simply
// show: book files left out when the library was read (left untouched), and
// versions of a book that another program wrote while it was open here,
// kept as books of their own.
import { ensureRootReferenceSections, getBookTitle, isPlainRecord, parseBookRecords } from '../model/model.js';
import { announce, LIBRARY_CHANGED, LIBRARY_NOTICES_CHANGED } from './page-events.js';
import { books, secureSyncPassphrase, setBooks } from './page-state.js';

let leftOutFiles = [];
let unnamedLeftOut = 0;
const keptVersions = [];

// The files the last reading of the library left out, by name, and how many
// stored records were left out without one (the page could not read them).
export function noteLeftOutBookFiles(names, unnamedCount = 0) {
  leftOutFiles = Array.isArray(names) ? names.filter((name) => typeof name === 'string') : [];
  unnamedLeftOut = unnamedCount;
  announce(LIBRARY_NOTICES_CHANGED);
}

// After a save found the book's file changed by another program: that file
// was kept under `keptId`; it joins the library as a book of its own, read
// through the bridge's command call `invoke`.
export async function addKeptOutsideVersion({ bookId, keptId }, invoke) {
  const source = books.find((book) => isPlainRecord(book) && book.id === bookId);
  const title = source ? getBookTitle(source) : '';
  let kept = null;
  try {
    const [record] = parseBookRecords([await invoke('load_book', { bookId: keptId, passphrase: secureSyncPassphrase })]);
    kept = record ? record.book : null;
  } catch (error) {
    console.warn('The kept version of a book could not be read.', error);
  }
  if (kept && !books.some((book) => isPlainRecord(book) && book.id === kept.id)) {
    ensureRootReferenceSections(kept.manuscript);
    setBooks([...books, kept]);
    announce(LIBRARY_CHANGED);
  }
  keptVersions.push({ title, fileName: `${keptId}.zpb` });
  announce(LIBRARY_NOTICES_CHANGED);
}

// The notices as texts, for the library view.
export function getLibraryNotices() {
  const notices = [];
  if (leftOutFiles.length > 0) {
    notices.push(`Some book files could not be read and were left as they are: ${leftOutFiles.join(', ')}.`);
  }
  if (unnamedLeftOut > 0) {
    notices.push(unnamedLeftOut === 1
      ? 'One stored book could not be read and was left as it is.'
      : `${unnamedLeftOut} stored books could not be read and were left as they are.`);
  }
  for (const { title, fileName } of keptVersions) {
    notices.push(`${title ? `“${title}”` : 'A book'} was changed by another program while it was open here. `
      + `That version is kept as a separate book in the library (file ${fileName}); yours was saved.`);
  }
  return notices;
}
