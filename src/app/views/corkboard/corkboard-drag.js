// Reordering corkboard cards with the pointer: a press on a card's handle, a
// drag that begins 6 px from the press along an axis fixed at that move, a
// floating copy under the pointer, cards that shift to a slot once the
// pointer has rested on it for 500 ms, and a release over the grid that
// reorders the folder's documents.
import { getCorkboardFolder, reorderScenes } from './corkboard-order.js';

const CORKBOARD_DRAG_START_PX = 6;
const CORKBOARD_CLICK_MOVE_PX = 3;
const CORKBOARD_SLOT_DELAY_MS = 500;
const CORKBOARD_CLICK_SUPPRESS_MS = 120;
const CORKBOARD_BEFORE_AT_MOST = 0.34;
const CORKBOARD_AFTER_AT_LEAST = 0.66;
const CORKBOARD_END_SLOT = 'end';

export let corkboardPointerDrag = null;
export let suppressCorkboardCardClick = false;
let corkboardClickSuppressTimer = null;

// The side of the hover card a dragged card goes to, from the pointer's
// progress across it (0 at its top or left edge, 1 at the other): after from
// 0.66, before up to 0.34, and in the middle third the side already chosen
// for this same card (before when it was not the target), so that small
// movements do not reshuffle the cards.
export function getCorkboardSlotSide(progress, previousSide = null) {
  if (progress >= CORKBOARD_AFTER_AT_LEAST) return 'after';
  if (progress <= CORKBOARD_BEFORE_AT_MOST) return 'before';
  return previousSide === 'after' ? 'after' : 'before';
}

// Distance from a point to a rectangle; 0 inside it, edges included.
function getRectDistance(rect, x, y) {
  const dx = x < rect.left ? rect.left - x : Math.max(0, x - rect.right);
  const dy = y < rect.top ? rect.top - y : Math.max(0, y - rect.bottom);
  return Math.hypot(dx, dy);
}

// The entry nearest to a point; the first in order wins a tie.
export function findNearestRect(rects, x, y) {
  let nearest = null;
  let nearestDistance = Infinity;
  for (const rect of rects) {
    const distance = getRectDistance(rect, x, y);
    if (distance < nearestDistance) {
      nearest = rect;
      nearestDistance = distance;
      if (distance === 0) break;
    }
  }
  return nearest;
}

// The other cards' layout boxes relative to the grid, taken from layout
// offsets (not from their drawn places, which a slide animation moves), and
// kept until a card moves.
function getCorkboardCardRects(drag) {
  if (!drag.cardRects) {
    drag.cardRects = [];
    for (const card of drag.grid.children) {
      if (card === drag.card || !card.dataset.sceneId) continue;
      const left = card.offsetLeft;
      const top = card.offsetTop;
      drag.cardRects.push({
        card, left, top, right: left + card.offsetWidth, bottom: top + card.offsetHeight,
        width: card.offsetWidth, height: card.offsetHeight
      });
    }
  }
  return drag.cardRects;
}

function clearTextSelection() {
  const selection = window.getSelection();
  if (selection) selection.removeAllRanges();
}

function removeCorkboardDragGhosts() {
  document.querySelectorAll('.corkboard-drag-ghost').forEach((ghost) => ghost.remove());
}

// A copy of the card that floats under the pointer. It carries none of the
// card's markers, so nothing that looks for a card's fields finds the copy.
function createCorkboardDragGhost(card) {
  const rect = card.getBoundingClientRect();
  const ghost = card.cloneNode(true);
  ghost.classList.remove('is-dragging');
  ghost.classList.add('corkboard-drag-ghost');
  for (const element of [ghost, ...ghost.querySelectorAll('*')]) {
    for (const name of ['id', 'data-scene-id', 'data-scene-title', 'data-scene-synopsis', 'data-scene-status', 'data-corkboard-drag-handle']) {
      element.removeAttribute(name);
    }
  }
  ghost.style.transform = '';
  ghost.style.transition = '';
  ghost.style.width = `${rect.width}px`;
  ghost.style.height = `${rect.height}px`;
  ghost.setAttribute('aria-hidden', 'true');
  ghost.inert = true;
  document.body.appendChild(ghost);
  return ghost;
}

// onPress runs for a press and release that did not drag: the pointer is
// captured by the card, and WebKitGTK then sends no click for a press that
// began on the handle, so the release itself selects.
export function startCorkboardPointerDrag(card, event, onPress = null) {
  if (event.button !== 0 || !(event.target instanceof Element)) return;
  if (!event.target.closest('[data-corkboard-drag-handle]') || event.target.closest('button, select, a')) return;
  clearCorkboardPointerDrag();
  removeCorkboardDragGhosts();
  const rect = card.getBoundingClientRect();
  corkboardPointerDrag = {
    pointerId: event.pointerId,
    folder: getCorkboardFolder(),
    sceneId: card.dataset.sceneId,
    card,
    onPress,
    grid: card.parentNode,
    startX: event.clientX,
    startY: event.clientY,
    didMove: false,
    isOverGrid: false,
    hoverCard: null,
    dragGhost: null,
    offsetX: 0,
    offsetY: 0,
    grabOffsetX: event.clientX - rect.left,
    grabOffsetY: event.clientY - rect.top,
    originalTouchAction: card.style.touchAction,
    originalVisibility: card.style.visibility,
    originalParent: card.parentNode,
    originalNextSibling: card.nextSibling,
    dropTargetSceneId: null,
    insertAfter: false,
    slotKey: null,
    pendingSlotKey: null,
    slotTimer: null,
    dragAxis: null,
    cardRects: null
  };
  try {
    card.setPointerCapture(event.pointerId);
  } catch {
    // A pointer that is already gone cannot be captured; its release ends the drag.
  }
  document.addEventListener('pointermove', handleCorkboardPointerMove);
  document.addEventListener('pointerup', handleCorkboardPointerUp);
  document.addEventListener('pointercancel', handleCorkboardPointerCancel);
}

export function bindCorkboardCardDrag(card, onPress) {
  card.addEventListener('pointerdown', (event) => startCorkboardPointerDrag(card, event, onPress));
}

function beginCorkboardDrag(drag, dx, dy) {
  drag.didMove = true;
  drag.dragGhost = createCorkboardDragGhost(drag.card);
  drag.card.classList.add('is-dragging');
  drag.card.style.touchAction = 'none';
  clearTextSelection();
  drag.dragAxis = Math.abs(dx) >= Math.abs(dy) ? 'horizontal' : 'vertical';
}

function placeCorkboardDragGhost(drag, event) {
  drag.offsetX = event.clientX - drag.grabOffsetX;
  drag.offsetY = event.clientY - drag.grabOffsetY;
  if (!drag.dragGhost) return;
  drag.dragGhost.style.setProperty('--drag-x', `${drag.offsetX}px`);
  drag.dragGhost.style.setProperty('--drag-y', `${drag.offsetY}px`);
}

function cancelPendingCorkboardSlot(drag) {
  if (drag.slotTimer !== null) clearTimeout(drag.slotTimer);
  drag.slotTimer = null;
  drag.pendingSlotKey = null;
}

// Waits for the pointer to rest on a slot before the cards move there. The
// slot already reached cancels a pending one, so the preview never moves
// away from where the pointer is.
function requestCorkboardSlot(drag, slotKey) {
  if (slotKey === drag.pendingSlotKey) return;
  cancelPendingCorkboardSlot(drag);
  if (slotKey === drag.slotKey) return;
  drag.pendingSlotKey = slotKey;
  drag.slotTimer = setTimeout(() => {
    if (corkboardPointerDrag !== drag) return;
    drag.slotTimer = null;
    drag.pendingSlotKey = null;
    moveCorkboardCardToSlot(drag, slotKey);
    drag.slotKey = slotKey;
  }, CORKBOARD_SLOT_DELAY_MS);
}

export function moveCorkboardCardToSlot(drag, slotKey) {
  const { grid, card } = drag;
  let reference = null;
  if (slotKey === CORKBOARD_END_SLOT) {
    if (grid.lastElementChild === card) return;
  } else {
    const split = slotKey.lastIndexOf(':');
    const hoverId = slotKey.slice(0, split);
    const hover = [...grid.children].find((element) => element.dataset.sceneId === hoverId);
    if (!hover) return;
    reference = slotKey.slice(split + 1) === 'after' ? hover.nextElementSibling : hover;
    if (reference === card) return;
  }
  animateCorkboardMove(grid, card, reference);
  drag.cardRects = null;
}

// Moves a card in the grid before a reference (null: to the end) and slides
// every other card that changed place from where it was drawn to its new
// place. Only the cards between the old and the new place can move.
function animateCorkboardMove(grid, moved, reference) {
  const children = [...grid.children];
  const from = children.indexOf(moved);
  const to = reference ? children.indexOf(reference) : children.length;
  const cards = children.slice(Math.min(from, to), Math.max(from, to) + 1).filter((card) => card !== moved);
  const before = cards.map((card) => card.getBoundingClientRect());
  grid.insertBefore(moved, reference);
  cards.forEach((card) => {
    card.style.transition = 'none';
    card.style.transform = '';
  });
  // Every new place is read before any card is translated, so the page lays
  // out once, not once per card.
  const after = cards.map((card) => card.getBoundingClientRect());
  const shifted = [];
  cards.forEach((card, index) => {
    const dx = before[index].left - after[index].left;
    const dy = before[index].top - after[index].top;
    if (dx !== 0 || dy !== 0) {
      card.style.transform = `translate(${dx}px, ${dy}px)`;
      shifted.push(card);
    } else {
      card.style.transition = '';
    }
  });
  if (shifted.length === 0) return;
  // The translated places must be drawn once before they are released.
  void grid.offsetWidth;
  requestAnimationFrame(() => shifted.forEach((card) => {
    card.style.transition = '';
    card.style.transform = '';
  }));
}

function updateCorkboardDropSlot(drag, event) {
  const gridRect = drag.grid.getBoundingClientRect();
  const { clientX: x, clientY: y } = event;
  drag.isOverGrid = x >= gridRect.left && x <= gridRect.right && y >= gridRect.top && y <= gridRect.bottom;
  if (!drag.isOverGrid) {
    cancelPendingCorkboardSlot(drag);
    return;
  }
  const px = x - gridRect.left + drag.grid.scrollLeft;
  const py = y - gridRect.top + drag.grid.scrollTop;
  const hover = findNearestRect(getCorkboardCardRects(drag), px, py);
  drag.hoverCard = hover ? hover.card : null;
  if (!hover) {
    drag.dropTargetSceneId = null;
    drag.insertAfter = false;
    requestCorkboardSlot(drag, CORKBOARD_END_SLOT);
    return;
  }
  const hoverId = hover.card.dataset.sceneId;
  const progress = drag.dragAxis === 'horizontal'
    ? (px - hover.left) / (hover.width || 1)
    : (py - hover.top) / (hover.height || 1);
  const previousSide = drag.dropTargetSceneId === hoverId ? (drag.insertAfter ? 'after' : 'before') : null;
  const side = getCorkboardSlotSide(progress, previousSide);
  drag.dropTargetSceneId = hoverId;
  drag.insertAfter = side === 'after';
  requestCorkboardSlot(drag, `${hoverId}:${side}`);
}

export function handleCorkboardPointerMove(event) {
  const drag = corkboardPointerDrag;
  if (!drag || event.pointerId !== drag.pointerId) return;
  if (!drag.didMove) {
    const dx = event.clientX - drag.startX;
    const dy = event.clientY - drag.startY;
    if (Math.hypot(dx, dy) < CORKBOARD_DRAG_START_PX) return;
    beginCorkboardDrag(drag, dx, dy);
  }
  event.preventDefault();
  placeCorkboardDragGhost(drag, event);
  updateCorkboardDropSlot(drag, event);
}

function suppressCorkboardClicks() {
  suppressCorkboardCardClick = true;
  if (corkboardClickSuppressTimer !== null) clearTimeout(corkboardClickSuppressTimer);
  corkboardClickSuppressTimer = setTimeout(() => {
    suppressCorkboardCardClick = false;
    corkboardClickSuppressTimer = null;
  }, CORKBOARD_CLICK_SUPPRESS_MS);
}

function handleCorkboardPointerUp(event) {
  const drag = corkboardPointerDrag;
  if (!drag || event.pointerId !== drag.pointerId) return;
  const moved = Math.hypot(event.clientX - drag.startX, event.clientY - drag.startY) >= CORKBOARD_CLICK_MOVE_PX;
  if (moved) clearTextSelection();
  clearCorkboardPointerDrag();
  if (drag.didMove || moved) {
    suppressCorkboardClicks();
  } else if (drag.onPress) {
    // The click that other engines still send would select a second time.
    suppressCorkboardClicks();
    drag.onPress();
  }
  // The drop follows the pointer's last place, whether or not the cards had
  // already shifted there.
  if (drag.didMove && drag.isOverGrid) {
    reorderScenes(drag.folder, drag.sceneId, drag.dropTargetSceneId, drag.insertAfter);
  }
}

function handleCorkboardPointerCancel(event) {
  const drag = corkboardPointerDrag;
  if (!drag || event.pointerId !== drag.pointerId) return;
  clearCorkboardPointerDrag();
}

// Ends a drag without reordering: the card goes back to its place of the
// press and every trace of the drag is removed.
export function clearCorkboardPointerDrag() {
  const drag = corkboardPointerDrag;
  if (!drag) return;
  corkboardPointerDrag = null;
  cancelPendingCorkboardSlot(drag);
  const { card, originalParent, originalNextSibling } = drag;
  if (card.parentNode === originalParent) {
    if (originalNextSibling && originalNextSibling.parentNode === originalParent) {
      originalParent.insertBefore(card, originalNextSibling);
    } else {
      originalParent.appendChild(card);
    }
  }
  card.classList.remove('is-dragging');
  card.style.touchAction = drag.originalTouchAction;
  card.style.visibility = drag.originalVisibility;
  if (drag.dragGhost) drag.dragGhost.remove();
  try {
    if (card.hasPointerCapture(drag.pointerId)) card.releasePointerCapture(drag.pointerId);
  } catch {
    // The pointer is gone; nothing holds it any more.
  }
  document.removeEventListener('pointermove', handleCorkboardPointerMove);
  document.removeEventListener('pointerup', handleCorkboardPointerUp);
  document.removeEventListener('pointercancel', handleCorkboardPointerCancel);
}
