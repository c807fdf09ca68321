// The corkboard's folder and the order of its documents.
import { isPlainRecord, isUserFolder } from '../../model/model.js';
import { putFolderDocumentsInOrder } from '../../state/item-edits.js';
import { announce, CORKBOARD_REORDERED, ITEMS_CHANGED } from '../../state/page-events.js';
import { findParentFolder, findReferenceRoot, getActiveItem, manuscriptData } from '../../state/page-state.js';
import { getBinderSearchText } from '../../ui/page-frame.js';

// The folder whose documents the board shows: the selected item when it is
// not a document, else the selected document's folder, else the first
// top-level folder of the manuscript. A reference section never: its items
// are not documents.
export function getCorkboardFolder() {
  const selected = getActiveItem();
  if (selected && !findReferenceRoot(selected.id)) {
    if (selected.type !== 'scene') return selected;
    const parent = findParentFolder(selected.id);
    if (parent) return parent;
  }
  const items = Array.isArray(manuscriptData.items) ? manuscriptData.items : [];
  return items.find(isUserFolder) || null;
}

export function getFolderScenes(folder) {
  const children = folder && Array.isArray(folder.children) ? folder.children : [];
  return children.filter((child) => isPlainRecord(child) && child.type === 'scene');
}

// Moves one document among the folder's documents (sub-folders keep their
// places), saves at once and redraws. Answers whether it reordered.
export function reorderScenes(folder, draggedSceneId, targetSceneId = null, insertAfter = false) {
  if (!isPlainRecord(folder) || !Array.isArray(folder.children)) return false;
  const scenes = getFolderScenes(folder);
  const from = scenes.findIndex((scene) => scene.id === draggedSceneId);
  const target = targetSceneId === null ? scenes.length : scenes.findIndex((scene) => scene.id === targetSceneId);
  if (from === -1 || target === -1 || from === target) return false;
  const [moved] = scenes.splice(from, 1);
  let at = from < target ? target - 1 : target;
  if (insertAfter && targetSceneId !== null) at += 1;
  scenes.splice(at, 0, moved);
  putFolderDocumentsInOrder(folder, scenes);
  announce(CORKBOARD_REORDERED);
  announce(ITEMS_CHANGED, getBinderSearchText());
  return true;
}
