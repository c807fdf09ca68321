// Changes to the open book's item tree: adding, moving, renaming, opening and
// closing, and deleting items. Each stores the book and announces the change
// once; the binder and the corkboard draw it.
import { moveItem, openFoldersAbove, removeItem } from '../model/item-tree.js';
import { ensureRootReferenceSections, isPlainRecord, isUserFolder, markDocumentEdited } from '../model/model.js';
import { announce, BINDER_EDITED, ITEMS_CHANGED } from './page-events.js';
import { activeBookId, binderWordCountCache, createItemId, findItemById, findParentFolder, getActiveItem, manuscriptData, typographySettings } from './page-state.js';
import { saveStateToStorage, scheduleAutosave } from './saving.js';
import { clearEmptyBookWorkspace, selectItem } from './selection.js';

const NEW_REFERENCE_TITLES = Object.freeze({
  character: 'New Character',
  location: 'New Location',
  notes: 'New Note',
  research: 'New Research'
});
const NEW_DOCUMENT_CONTENT = '<p>Start writing document here...</p>';

// Without an open book nothing would store a new item.
function hasOpenBook() {
  return Boolean(activeBookId) && Array.isArray(manuscriptData.items);
}

// Appends a new folder after the book's last item; answers it (null without
// an open book).
export function addFolder() {
  if (!hasOpenBook()) return null;
  const folder = {
    id: createItemId('f-'),
    type: 'folder',
    title: 'New Folder',
    expanded: true,
    content: '',
    children: []
  };
  manuscriptData.items.push(folder);
  saveStateToStorage();
  announce(ITEMS_CHANGED);
  return folder;
}

// The folder a new document goes into: the selected folder, the selected
// item's folder, the book's first folder, or a new one.
function findFolderForNewDocument() {
  const selected = getActiveItem();
  if (isUserFolder(selected)) return { folder: selected, created: false };
  const parent = selected ? findParentFolder(selected.id) : null;
  if (isUserFolder(parent)) return { folder: parent, created: false };
  const first = manuscriptData.items.find(isUserFolder);
  return first ? { folder: first, created: false } : { folder: addFolder(), created: true };
}

// Adds a document to the selected item's folder and selects it; answers the
// folder made for it, if one was (null otherwise or without an open book).
export function addDocument() {
  if (!hasOpenBook()) return null;
  const { folder, created } = findFolderForNewDocument();
  const documentItem = {
    id: createItemId('s-'),
    type: 'scene',
    title: 'New Document',
    status: 'To Do',
    synopsis: '',
    notes: '',
    typography: { ...typographySettings },
    content: NEW_DOCUMENT_CONTENT
  };
  if (!Array.isArray(folder.children)) folder.children = [];
  folder.children.push(documentItem);
  saveStateToStorage();
  announce(BINDER_EDITED);
  selectItem(documentItem.id);
  return created ? folder : null;
}

// Adds a reference item to its section (character, location, notes or
// research), opens the section and selects the item.
export function addReference(sectionKey) {
  if (!Object.hasOwn(NEW_REFERENCE_TITLES, sectionKey) || !activeBookId) return;
  ensureRootReferenceSections(manuscriptData);
  const root = manuscriptData.items.find((item) => isPlainRecord(item) && item.rootSection === sectionKey);
  const reference = {
    id: createItemId(`r-${sectionKey}-`),
    type: 'reference',
    referenceType: sectionKey,
    title: NEW_REFERENCE_TITLES[sectionKey],
    content: ''
  };
  root.children.push(reference);
  root.expanded = true;
  saveStateToStorage();
  announce(ITEMS_CHANGED);
  selectItem(reference.id);
}

// A row dropped on another (see canMoveItem); the book is stored at once.
// Answers whether the item moved.
export function moveBinderItem(draggedId, targetId, insertAfter) {
  if (!moveItem(manuscriptData.items, draggedId, targetId, insertAfter)) return false;
  saveStateToStorage();
  announce(BINDER_EDITED);
  return true;
}

// Gives a folder a new name; a blank or unchanged one is ignored. Answers
// whether the name changed.
export function renameFolder(id, value) {
  const folder = findItemById(id);
  const title = String(value ?? '').trim();
  if (!folder || !title || title === folder.title) return false;
  folder.title = title;
  markDocumentEdited(folder);
  scheduleAutosave();
  announce(BINDER_EDITED);
  return true;
}

// Opens or closes a folder and stores the book; the binder draws it under
// `filter`, the filter text it shows.
export function openOrCloseFolder(id, expanded, filter) {
  const folder = findItemById(id);
  if (!folder) return;
  folder.expanded = expanded;
  saveStateToStorage();
  announce(ITEMS_CHANGED, filter);
}

// Opens every folder above the item, so that selecting it shows its row.
// Nothing is stored: the book records its folders' state with its next save.
export function openFoldersAboveItem(id) {
  openFoldersAbove(manuscriptData.items, id);
}

// Deletes the item with everything below it, then selects the book's first
// item, or empties the workspace when none is left.
export function deleteItemById(id) {
  if (!id || !removeItem(manuscriptData.items, id)) return;
  binderWordCountCache.delete(id);
  saveStateToStorage();
  announce(ITEMS_CHANGED);
  const first = manuscriptData.items.find(isPlainRecord);
  if (first) selectItem(first.id);
  else clearEmptyBookWorkspace({ refreshCorkboard: true });
}
