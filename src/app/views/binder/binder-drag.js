// Dragging binder rows to reorder the book: a press on a row that moves
// more than a few pixels picks it up, the row under the pointer shows where
// it would go, and the release (or a cancelled pointer) moves it there.
import { canMoveItem, isMovableItem } from '../../model/item-tree.js';
import { findItemById, manuscriptData } from '../../state/page-state.js';
import { moveBinderItem } from '../../state/item-actions.js';
import { selectItem } from '../../state/selection.js';

const BINDER_DRAG_THRESHOLD_PX = 5;
const BINDER_DROP_CLASSES = Object.freeze(['binder-drop-inside', 'binder-drop-before', 'binder-drop-after']);

let binderPointerDrag = null;
let suppressBinderRowClick = false;

// Whether a click on a row follows a press that the drag already handled
// (then the click is taken up, once).
export function takeSuppressedBinderRowClick() {
  if (!suppressBinderRowClick) return false;
  suppressBinderRowClick = false;
  return true;
}

export function canReorderBinderItems(draggedId, targetId) {
  return canMoveItem(manuscriptData.items, draggedId, targetId);
}

function clearBinderDropIndicators() {
  document.querySelectorAll(BINDER_DROP_CLASSES.map((name) => `.${name}`).join(', '))
    .forEach((element) => element.classList.remove(...BINDER_DROP_CLASSES));
}

function updateBinderDropTarget(drag, event) {
  drag.targetId = null;
  drag.insertAfter = false;
  clearBinderDropIndicators();
  const hit = document.elementFromPoint(event.clientX, event.clientY);
  const candidate = hit && hit.closest('[data-binder-item-id]');
  if (!candidate) return;
  const targetId = candidate.dataset.binderItemId;
  if (!canReorderBinderItems(drag.itemId, targetId)) return;
  drag.targetId = targetId;
  const dragged = findItemById(drag.itemId);
  const target = findItemById(targetId);
  if (dragged.type === 'scene' && target.type === 'folder') {
    candidate.classList.add('binder-drop-inside');
    return;
  }
  const rect = candidate.getBoundingClientRect();
  drag.insertAfter = event.clientY >= rect.top + rect.height / 2;
  candidate.classList.add(drag.insertAfter ? 'binder-drop-after' : 'binder-drop-before');
}

function endBinderPointerDrag(row, event) {
  const drag = binderPointerDrag;
  if (!drag || drag.pointerId !== event.pointerId) return;
  if (row.hasPointerCapture(event.pointerId)) row.releasePointerCapture(event.pointerId);
  row.classList.remove('binder-dragging');
  document.body.classList.remove('is-reordering-binder');
  clearBinderDropIndicators();
  binderPointerDrag = null;
  if (!drag.didMove) {
    // The captured release of a press on the row's title reaches the row,
    // and WebKitGTK then sends no click: the release itself selects, and the
    // click other engines still send is taken up.
    if (event.type !== 'pointerup') return;
    suppressBinderRowClick = true;
    selectItem(drag.itemId);
    return;
  }
  suppressBinderRowClick = true;
  // A cancelled pointer commits the last drop shown, exactly like a release.
  if (drag.targetId) moveBinderItem(drag.itemId, drag.targetId, drag.insertAfter);
}

// Row drag, for the rows that carry an item id; one set of listeners on the
// trees serves every row (the pressed row captures the pointer, so its
// moves and release reach the tree through it).
export function onBinderPointerDown(event) {
  const row = event.target instanceof Element ? event.target.closest('.binder-row[data-binder-item-id]') : null;
  if (!row) return;
  // A drag whose release the engine followed with no click leaves no
  // suppression behind for this new press.
  suppressBinderRowClick = false;
  if (event.button !== 0) return;
  if (event.target.closest('button, input')) return;
  const itemId = row.dataset.binderItemId;
  if (!isMovableItem(findItemById(itemId))) return;
  binderPointerDrag = {
    pointerId: event.pointerId,
    itemId,
    row,
    startX: event.clientX,
    startY: event.clientY,
    didMove: false,
    targetId: null,
    insertAfter: false
  };
  row.setPointerCapture(event.pointerId);
}

export function onBinderPointerMove(event) {
  const drag = binderPointerDrag;
  if (!drag || drag.pointerId !== event.pointerId) return;
  if (!drag.didMove && Math.hypot(event.clientX - drag.startX, event.clientY - drag.startY) < BINDER_DRAG_THRESHOLD_PX) return;
  event.preventDefault();
  drag.didMove = true;
  drag.row.classList.add('binder-dragging');
  document.body.classList.add('is-reordering-binder');
  updateBinderDropTarget(drag, event);
}

export function onBinderPointerEnd(event) {
  if (binderPointerDrag) endBinderPointerDrag(binderPointerDrag.row, event);
}
