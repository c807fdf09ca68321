// The page's state: the library, the open book and its selected item, the
// typography and macros, which main view is shown, and whether the storage
// and the library could be read.
import { DEFAULT_THEME, DEFAULT_TYPOGRAPHY, createEmptyManuscript, createUniqueId, createUniqueItemId, isPlainRecord, walkItems } from '../model/model.js';
import { countWords, getDisplayedText } from '../model/text-content.js';

// The library and the open book.
export let books = [];
export let activeBookId = null;
export let manuscriptData = createEmptyManuscript();
export let activeItemId = null;
export let typographySettings = { ...DEFAULT_TYPOGRAPHY };
export let textMacros = [];
// While the legacy one-file library is kept because some of its books could
// not be stored: the ids of those books (null when not known). It is stored
// with the workspace settings, so a later start migrates only these.
export let legacyBooksAwaitingFile = null;

// The theme applied to the page (the themes view applies it).
export let currentTheme = DEFAULT_THEME;

// While the start-up reads the books' whole texts: the books in outline, their
// long texts shortened (load_books with outline), which the library's cards
// show until the books are in. Never opened, changed or saved; null once the
// books are in.
export let libraryOutline = null;

// Whether the library folder is set up, and why the library could not be restored.
export let storageConfigured = false;
export let libraryRecoveryError = '';
export const secureSyncPassphrase = null;

// The main view shown: home, settings, editor or corkboard.
export let activeView = 'home';

export function setManuscriptData(value) {
  manuscriptData = value;
}

export function setActiveView(value) {
  activeView = value;
}

export function setActiveItemId(value) {
  activeItemId = value;
}

export function setActiveBookId(value) {
  activeBookId = value;
}

export function setBooks(value) {
  books = value;
}

export function setLibraryOutline(value) {
  libraryOutline = value;
}

export function setLibraryRecoveryError(value) {
  libraryRecoveryError = value;
}

export function setStorageConfigured(value) {
  storageConfigured = value;
}

export function setTypographySettings(value) {
  typographySettings = value;
}

export function setLegacyBooksAwaitingFile(value) {
  legacyBooksAwaitingFile = value;
}

export function setTextMacros(value) {
  textMacros = value;
}

// Queries and ids of the library and the open book (another list when given).
export function createBookId(library = books) {
  const taken = new Set(library.filter(isPlainRecord).map((book) => book.id));
  return createUniqueId('book-', (id) => taken.has(id));
}

// A new item id that no item of the open book (or below `items`) has.
export function createItemId(prefix, items = manuscriptData.items) {
  return createUniqueItemId(prefix, items);
}

export function findItemById(id, items = manuscriptData.items) {
  return walkItems(items, (item) => (item.id === id ? item : null));
}

export function findParentFolder(id, items = manuscriptData.items) {
  return walkItems(items, (item, parent) => (item.id === id ? { parent } : null))?.parent ?? null;
}

export function getSceneItems(items = manuscriptData.items) {
  const scenes = [];
  walkItems(items, (item) => { if (item.type === 'scene') scenes.push(item); });
  return scenes;
}

// Word counts of document contents already counted, by item id, so that a
// save recounts only the documents whose content changed.
export const binderWordCountCache = new Map();

// The top-level root section that is the item or holds it at any depth.
export function findReferenceRoot(itemId) {
  for (const item of manuscriptData.items || []) {
    if (!isPlainRecord(item) || item.type !== 'folder' || !item.rootSection) continue;
    if (item.id === itemId || findItemById(itemId, item.children)) return item;
  }
  return null;
}

// The count kept for the item's content, or null when it was never counted
// or its content changed since.
export function knownContentWords(item) {
  const cached = binderWordCountCache.get(item.id);
  return cached && cached.content === item.content ? cached.words : null;
}

export function countContentWords(item) {
  const known = knownContentWords(item);
  if (known !== null) return known;
  const words = countWords(getDisplayedText(item.content));
  binderWordCountCache.set(item.id, { content: item.content, words });
  return words;
}

// Records a count already made from the editor's own nodes for the content
// just stored, so the next total does not parse it again.
export function rememberDocumentWordCount(item, words) {
  if (item && item.type === 'scene') binderWordCountCache.set(item.id, { content: item.content, words });
}

export function getActiveItem() {
  return activeItemId === null ? null : findItemById(activeItemId);
}

export function findBook(id) {
  return books.find((book) => isPlainRecord(book) && book.id === id) || null;
}

export function setCurrentTheme(value) {
  currentTheme = value;
}
