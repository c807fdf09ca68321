// The book's item tree: where an item lies, which moves the binder allows,
// and the moves and removals themselves, on a list of items given.
import { isPlainRecord, walkItems } from './model.js';

// { item, list, index, parent, ancestors } of the first item with that id,
// depth first; `ancestors` runs from the top-level item down to the parent.
export function locateItem(items, id) {
  const ancestors = [];
  const search = (list, parent) => {
    if (!Array.isArray(list)) return null;
    for (let index = 0; index < list.length; index += 1) {
      const item = list[index];
      if (!isPlainRecord(item)) continue;
      if (item.id === id) return { item, list, index, parent, ancestors };
      ancestors.push(item);
      const nested = search(item.children, item);
      if (nested) return nested;
      ancestors.pop();
    }
    return null;
  };
  return search(items, null);
}

// Documents and the author's folders move; reference sections and their
// items stay where they are.
export function isMovableItem(item) {
  return Boolean(item) && !item.rootSection && (item.type === 'scene' || item.type === 'folder');
}

// Whether the item `draggedId` may be dropped on `targetId`: a document into
// any folder or beside a document of a folder, a folder beside any movable
// item that is not inside it.
export function canMoveItem(items, draggedId, targetId) {
  if (!draggedId || !targetId || draggedId === targetId) return false;
  const dragged = locateItem(items, draggedId);
  const target = locateItem(items, targetId);
  if (!dragged || !target || !isMovableItem(dragged.item) || !isMovableItem(target.item)) return false;
  if (dragged.item.type === 'scene') {
    if (target.item.type === 'folder') return true;
    return Boolean(target.parent) && target.parent.type === 'folder' && !target.parent.rootSection;
  }
  return !walkItems(dragged.item.children, (item) => item.id === targetId);
}

// Moves the item onto the target (a document dropped on a folder goes to its
// end and opens it; anything else goes before or after the target); answers
// whether it moved.
export function moveItem(items, draggedId, targetId, insertAfter) {
  if (!canMoveItem(items, draggedId, targetId)) return false;
  const dragged = locateItem(items, draggedId);
  dragged.list.splice(dragged.index, 1);
  const target = locateItem(items, targetId);
  if (dragged.item.type === 'scene' && target.item.type === 'folder') {
    if (!Array.isArray(target.item.children)) target.item.children = [];
    target.item.children.push(dragged.item);
    target.item.expanded = true;
  } else {
    target.list.splice(target.index + (insertAfter ? 1 : 0), 0, dragged.item);
  }
  return true;
}

// Removes the first item with that id, depth first, with everything below
// it; answers whether one was removed.
export function removeItem(items, id) {
  const location = locateItem(items, id);
  if (!location) return false;
  location.list.splice(location.index, 1);
  return true;
}

// Opens every folder that holds the item, found in one walk of the tree (a
// search from the top for each level would cost the tree's size per level).
export function openFoldersAbove(items, id) {
  const location = locateItem(items, id);
  if (location) location.ancestors.forEach((folder) => { folder.expanded = true; });
}
