// Book data model: the shapes the page keeps in memory and stores as book
// records, the fixed constants, id making, the manuscript invariants and the
// tree helpers every other page script uses. No DOM work happens here.

function deepFreeze(value) {
  if (value && typeof value === 'object' && !Object.isFrozen(value)) {
    Object.freeze(value);
    Object.values(value).forEach(deepFreeze);
  }
  return value;
}

// The theme of a page whose library names none.
export const DEFAULT_THEME = 'warm-light';

export const DEFAULT_TYPOGRAPHY = Object.freeze({
  bodyFont: 'Roboto',
  bodySize: '18px',
  titleFont: 'Merriweather',
  titleSize: '28px',
  titleWeight: '700'
});

export const ROOT_REFERENCE_SECTIONS = deepFreeze([
  { key: 'character', title: 'Character' },
  { key: 'location', title: 'Location' },
  { key: 'notes', title: 'Notes' },
  { key: 'research', title: 'Research' }
]);

export const DOCUMENT_STATUS_ICONS = Object.freeze({
  'To Do': 'circle-dashed',
  'First Draft': 'pencil-line',
  Revised: 'rotate-cw',
  Final: 'circle-check'
});

export const UNTITLED_BOOK_TITLE = 'Untitled book';
const BOOK_ID_PATTERN = /^[A-Za-z0-9_-]{1,128}$/;

export const SAMPLE_MANUSCRIPT = deepFreeze({
  title: 'The Silent Algorithm',
  items: [
    {
      id: 'f-1',
      type: 'folder',
      title: 'Act I: The Discovery',
      expanded: true,
      children: [
        {
          id: 's-1',
          type: 'scene',
          title: 'Document 1: Midnight Signal',
          status: 'Revised',
          targetWords: 1200,
          synopsis: 'Mara, a night-shift analyst, notices a signal that answers her before she asks.',
          notes: 'Keep the server room cold and quiet.',
          content: 'The monitors hummed in the empty office long after midnight. Mara had stopped hearing them hours ago, until one screen blinked a line she had not typed.\n\nIt was her own name, followed by a question about the weather in a city she had never visited.'
        },
        {
          id: 's-2',
          type: 'scene',
          title: 'Document 2: The Decryption Key',
          status: 'First Draft',
          targetWords: 1500,
          synopsis: 'The signal hides a key inside an old poem. Mara decides to tell no one.',
          notes: 'The poem should feel familiar but wrong.',
          content: 'The key was not a number at all but a stanza, each line shifted by one letter. Mara copied it onto the back of a receipt and read it until the words lost their meaning.'
        }
      ]
    },
    {
      id: 'f-2',
      type: 'folder',
      title: 'Act II: The Descent',
      expanded: true,
      children: [
        {
          id: 's-3',
          type: 'scene',
          title: 'Document 3: Meeting at the Pier',
          status: 'To Do',
          targetWords: 2000,
          synopsis: 'Mara meets the only other person who has seen the signal.',
          notes: 'Fog, gulls, a closed kiosk.',
          content: 'The pier smelled of salt and diesel. The stranger was already there, holding the same receipt, folded the same way.\n\nNeither of them said hello.'
        }
      ]
    }
  ]
});

export function createEmptyManuscript() {
  return { title: '', items: [] };
}

export function isPlainRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

export function isValidBookId(id) {
  return typeof id === 'string' && BOOK_ID_PATTERN.test(id);
}

// Ids are a prefix and the creation time in milliseconds. Two ids made in the
// same millisecond (or an id already present in stored data) would let two
// books or items overwrite each other, so the time is bumped until free.
export function createUniqueId(prefix, isTaken) {
  let time = Date.now();
  while (isTaken(prefix + time)) time += 1;
  return prefix + time;
}

// The ids below `items` that begin with `prefix`: only those can equal an id
// made from it, and a book of ten thousand items holds few of them (a set of
// every id would cost the opening of a large book more than its drawing).
function collectItemIdsWithPrefix(items, prefix) {
  const ids = new Set();
  walkItems(items, (item) => {
    if (typeof item.id === 'string' && item.id.startsWith(prefix)) ids.add(item.id);
  });
  return ids;
}

// A new item id that no item below `items` has. `prefix` is one of "f-",
// "s-", "f-root-{key}-", "f-unfiled-", "r-{key}-".
export function createUniqueItemId(prefix, items) {
  const taken = collectItemIdsWithPrefix(items, prefix);
  return createUniqueId(prefix, (id) => taken.has(id));
}

// Depth-first, pre-order walk; stops and answers the first truthy result of
// visit(item, parentFolder). Entries that are not objects are skipped.
export function walkItems(items, visit, parent = null) {
  if (!Array.isArray(items)) return null;
  for (const item of items) {
    if (!isPlainRecord(item)) continue;
    const result = visit(item, parent);
    if (result) return result;
    if (Array.isArray(item.children)) {
      const nested = walkItems(item.children, visit, item);
      if (nested) return nested;
    }
  }
  return null;
}

export function markDocumentEdited(item) {
  if (item && ['folder', 'scene', 'reference'].includes(item.type)) {
    item.modifiedAt = Date.now();
  }
}

export function createRootReferenceSection(section, items = []) {
  return rootReferenceSection(section, createUniqueItemId(`f-root-${section.key}-`, items));
}

function rootReferenceSection(section, id) {
  return {
    id,
    type: 'folder',
    rootSection: section.key,
    title: section.title,
    expanded: true,
    content: '',
    children: []
  };
}

function findRootSectionCandidate(items, section) {
  const title = section.title.toLowerCase();
  // Only folders can hold reference items, so only a folder is adopted.
  return items.find((item) => isPlainRecord(item) && item.type === 'folder'
    && (item.rootSection === section.key
      || (typeof item.title === 'string' && item.title.trim().toLowerCase() === title))) || null;
}

export function ensureRootReferenceSections(manuscript) {
  if (!isPlainRecord(manuscript)) return;
  if (!Array.isArray(manuscript.items)) manuscript.items = [];
  const items = manuscript.items;
  const missing = [];
  for (const section of ROOT_REFERENCE_SECTIONS) {
    const found = findRootSectionCandidate(items, section);
    if (found) {
      found.rootSection = section.key;
      found.title = section.title;
      if (!Array.isArray(found.children)) found.children = [];
    } else {
      missing.push(section);
    }
  }
  if (missing.length > 0) {
    // One walk of the book for the ids of every missing section.
    const taken = collectItemIdsWithPrefix(items, 'f-root-');
    for (const section of missing) {
      items.push(rootReferenceSection(section, createUniqueId(`f-root-${section.key}-`, (id) => taken.has(id))));
    }
  }
  ensureDocumentsInFolders(manuscript);
}

export function ensureDocumentsInFolders(manuscript) {
  if (!isPlainRecord(manuscript) || !Array.isArray(manuscript.items)) return;
  const items = manuscript.items;
  const topLevelScenes = items.filter((item) => isPlainRecord(item) && item.type === 'scene');
  if (topLevelScenes.length === 0) return;
  let unfiled = items.find((item) => isPlainRecord(item) && item.type === 'folder'
    && item.unfiledDocumentsFolder === true);
  if (!unfiled) {
    unfiled = {
      id: createUniqueItemId('f-unfiled-', items),
      type: 'folder',
      title: 'Unfiled Documents',
      expanded: true,
      unfiledDocumentsFolder: true,
      children: []
    };
    const firstRoot = items.findIndex((item) => isPlainRecord(item) && item.rootSection);
    items.splice(firstRoot === -1 ? items.length : firstRoot, 0, unfiled);
  }
  if (!Array.isArray(unfiled.children)) unfiled.children = [];
  unfiled.children.push(...topLevelScenes);
  const moved = new Set(topLevelScenes);
  manuscript.items = items.filter((item) => !moved.has(item));
}

export function getBookTitle(book) {
  if (typeof book.title === 'string' && book.title) return book.title;
  const manuscriptTitle = book.manuscript && book.manuscript.title;
  return typeof manuscriptTitle === 'string' ? manuscriptTitle : '';
}

// The compact JSON text stored for one book: `book` first, `settings` second.
export function createBookRecordText(book, settings) {
  return JSON.stringify({ book, settings });
}

// Parses stored record texts and keeps those that hold a book with an id and
// a manuscript object (a manuscript of any other kind would open as an empty
// book that breaks on its first edit). A text that is not JSON, or no such
// record, is left out: one damaged record never hides the others.
export function parseBookRecords(texts) {
  const records = [];
  for (const text of texts) {
    let record;
    try {
      record = JSON.parse(text);
    } catch {
      continue;
    }
    if (isPlainRecord(record) && isPlainRecord(record.book) && record.book.id && isPlainRecord(record.book.manuscript)) {
      records.push(record);
    }
  }
  return records;
}

// Leaves out records whose book id is not a book id, or is one an earlier
// record already uses: saving such a record would write another book's file
// (or no file at all, so the window could never close after a save).
export function keepRecordsWithOwnIds(records) {
  const seen = new Set();
  return records.filter((record) => {
    const id = record.book.id;
    if (!isValidBookId(id) || seen.has(id)) {
      console.warn('A stored book was left out: its id is not an id of its own.', String(id));
      return false;
    }
    seen.add(id);
    return true;
  });
}

// The record with the greatest book.modifiedAt (missing counts as 0); the
// first of equal ones wins.
export function findNewestRecord(records) {
  let newest = null;
  for (const record of records) {
    if (!newest || (Number(record.book.modifiedAt) || 0) > (Number(newest.book.modifiedAt) || 0)) {
      newest = record;
    }
  }
  return newest;
}

// Tells the two shapes of the legacy one-file library apart:
// { kind: 'library', state } | { kind: 'manuscript', manuscript } | { kind: 'unknown' }.
export function classifyLegacyLibraryState(state) {
  if (isPlainRecord(state) && Array.isArray(state.books)) return { kind: 'library', state };
  if (isPlainRecord(state) && typeof state.title === 'string' && state.title
    && Array.isArray(state.items)) {
    return { kind: 'manuscript', manuscript: state };
  }
  return { kind: 'unknown' };
}

// Makes legacy books storable: entries that are not objects are dropped;
// every book gets an id that the host accepts and that no other book (in
// `takenIds` or earlier in the list) already has (a refused id is replaced by
// one made from the book's place in the list); a book without a manuscript
// gets an empty one, since a record without one is not read back. Answers
// the list it kept.
export function prepareLegacyBooks(legacyBooks, takenIds = new Set()) {
  const taken = new Set(takenIds);
  const kept = [];
  legacyBooks.forEach((book, index) => {
    if (!isPlainRecord(book)) return;
    if (!isValidBookId(book.id) || taken.has(book.id)) book.id = createLegacyBookId(index, taken);
    taken.add(book.id);
    if (!isPlainRecord(book.manuscript)) {
      book.manuscript = { title: typeof book.title === 'string' ? book.title : '', items: [] };
    }
    kept.push(book);
  });
  return kept;
}

// The id of a legacy book whose own id was refused: made from its place in
// the legacy list, so that every pass over the same list gives the same id.
function createLegacyBookId(index, taken) {
  const base = `legacy-book-${index + 1}`;
  let id = base;
  for (let copy = 2; taken.has(id); copy += 1) id = `${base}-${copy}`;
  return id;
}

export function isUserFolder(item) {
  return isPlainRecord(item) && item.type === 'folder' && !item.rootSection;
}
