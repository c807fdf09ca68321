// The binder: the open book's manuscript tree and reference sections, their
// filter, row drag to reorder, folder rename in place, the add menu, item
// deletion and the manuscript's word total.
import { DOCUMENT_STATUS_ICONS, ROOT_REFERENCE_SECTIONS, ensureRootReferenceSections, isPlainRecord, isUserFolder, markDocumentEdited, walkItems } from '../model/model.js';
import { parseInertHtml, shortenForDisplay } from '../model/text-content.js';
import { announce, listen, BINDER_DRAWN, BINDER_EDITED, BOOK_WRITTEN, ITEMS_CHANGED, ITEM_DELETION_CONFIRMED, ITEM_SELECTED } from '../state/page-events.js';
import { activeBookId, activeItemId, binderWordCountCache, countContentWords, createItemId, findItemById, findParentFolder, getActiveItem, getSceneItems, manuscriptData, typographySettings } from '../state/page-state.js';
import { saveStateToStorage, scheduleAutosave } from '../state/saving.js';
import { clearEmptyBookWorkspace, selectItem } from '../state/selection.js';
import { bindControls } from '../ui/controls.js';
import { askToDeleteItem } from '../ui/modals.js';
import { markOverlayOpen, registerPopup } from '../ui/overlays.js';
import { getBinderSearchText, getPrimaryTitleInput } from '../ui/page-frame.js';
import { createDocumentStatusIcon, createLucideIcon, createMaskedIcon, enableTruncationTooltip, initializeLucide } from '../ui/ui-icons.js';

const REFERENCE_ITEM_ICONS = Object.freeze({
  character: Object.freeze({ icon: 'user-round', color: 'indigo' }),
  location: Object.freeze({ icon: 'map-pin', color: 'amber' }),
  notes: Object.freeze({ icon: 'sticky-note', color: 'amber' }),
  research: Object.freeze({ icon: 'book-open', color: 'indigo' })
});
const REFERENCE_ITEM_ICON_CLASSES = Object.freeze({ indigo: 'text-indigo-500', amber: 'text-amber-500' });
const NEW_REFERENCE_TITLES = Object.freeze({
  character: 'New Character',
  location: 'New Location',
  notes: 'New Note',
  research: 'New Research'
});
const NEW_DOCUMENT_CONTENT = '<p>Start writing document here...</p>';
const BINDER_DRAG_THRESHOLD_PX = 5;
const BINDER_FOLDER_NAME_MAX_LENGTH = 120;
// Lists indent up to this depth; deeper ones stay at its indentation and name
// their level, so a row at any depth keeps its width in the narrow binder.
const BINDER_INDENTED_DEPTHS = 2;
const BINDER_DROP_CLASSES = Object.freeze(['binder-drop-inside', 'binder-drop-before', 'binder-drop-after']);

export let binderRenamingFolderId = null;
let binderPointerDrag = null;
export let suppressBinderRowClick = false;

// ---- Tree queries ---------------------------------------------------------

// { item, list, index, parent, ancestors } of the first item with that id,
// depth first; `ancestors` runs from the top-level item down to the parent.
function findBinderItemLocation(id, items = manuscriptData.items) {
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

function isReorderableBinderItem(item) {
  return Boolean(item) && !item.rootSection && (item.type === 'scene' || item.type === 'folder');
}

export function canReorderBinderItems(draggedId, targetId) {
  if (!draggedId || !targetId || draggedId === targetId) return false;
  const dragged = findBinderItemLocation(draggedId);
  const target = findBinderItemLocation(targetId);
  if (!dragged || !target || !isReorderableBinderItem(dragged.item) || !isReorderableBinderItem(target.item)) return false;
  if (dragged.item.type === 'scene') {
    if (target.item.type === 'folder') return true;
    return Boolean(target.parent) && target.parent.type === 'folder' && !target.parent.rootSection;
  }
  return !findItemById(targetId, dragged.item.children);
}

export function reorderBinderItems(draggedId, targetId, insertAfter) {
  if (!canReorderBinderItems(draggedId, targetId)) return false;
  const dragged = findBinderItemLocation(draggedId);
  dragged.list.splice(dragged.index, 1);
  const target = findBinderItemLocation(targetId);
  if (dragged.item.type === 'scene' && target.item.type === 'folder') {
    if (!Array.isArray(target.item.children)) target.item.children = [];
    target.item.children.push(dragged.item);
    target.item.expanded = true;
  } else {
    target.list.splice(target.index + (insertAfter ? 1 : 0), 0, dragged.item);
  }
  saveStateToStorage();
  renderBinderTree(getBinderSearchText());
  announce(BINDER_EDITED);
  return true;
}

// ---- Rendering ------------------------------------------------------------

function titleMatchesFilter(item, filter) {
  return String(item.title ?? '').toLowerCase().includes(filter);
}

function hasMatchingDescendant(item, filter) {
  return Boolean(walkItems(item.children, (child) => titleMatchesFilter(child, filter)));
}

// The text shown for untitled documents, by item, with the content it was
// read from: each draw compares every row's look, and parsing unchanged
// contents again on every keystroke would cost the whole book.
const untitledDisplayTexts = new WeakMap();

// A row shows the start of a very long title (laying out megabytes of text
// on one line holds the page for seconds); the filter still reads it whole.
function getShownItemName(item) {
  return shortenForDisplay(String(item.title ?? ''));
}

function getBinderDisplayTitle(item) {
  const title = String(item.title ?? '').trim();
  if (title) return shortenForDisplay(title);
  if (item.type === 'scene' && item.content) {
    let known = untitledDisplayTexts.get(item);
    if (!known || known.content !== item.content) {
      known = { content: item.content, text: shortenForDisplay(parseInertHtml(item.content).textContent.replace(/\s+/g, ' ').trim()) };
      untitledDisplayTexts.set(item, known);
    }
    if (known.text) return known.text;
  }
  return 'Untitled document';
}

// What each drawn row stands for ({ item, filterQuery }). The binder's own
// listeners on its two trees find a row's item here, so drawing a row binds
// no listener (a book of thousands of rows would bind tens of thousands).
const binderRowEntries = new WeakMap();

// A row's button; the trees' click listener runs its action.
function createBinderIconButton(iconName, label, action) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'binder-row-action responsive-tooltip rounded p-0.5 text-gray-500 hover:bg-gray-200 hover:text-gray-800 dark:text-zinc-400 dark:hover:bg-zinc-700';
  button.setAttribute('aria-label', label);
  button.setAttribute('data-tooltip', label);
  button.dataset.binderAction = action;
  button.appendChild(createMaskedIcon(iconName, 'h-3.5 w-3.5'));
  return button;
}

function toggleBinderFolder(item, filterQuery) {
  item.expanded = !item.expanded;
  saveStateToStorage();
  renderBinderTree(filterQuery);
}

// A folder's open/close button: a row's is run by the trees' click listener;
// a reference section header's (`controlsId` given) has its own.
function createFolderToggle(item, isOpen, filterQuery, controlsId = null) {
  const label = `${isOpen ? 'Collapse' : 'Expand'} ${getShownItemName(item)}`;
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'binder-folder-toggle shrink-0 rounded p-0.5 text-gray-500 hover:bg-gray-200 dark:text-zinc-400 dark:hover:bg-zinc-700';
  button.setAttribute('aria-label', label);
  button.setAttribute('aria-expanded', isOpen ? 'true' : 'false');
  button.appendChild(createMaskedIcon(isOpen ? 'chevron-down' : 'chevron-right', 'h-3.5 w-3.5'));
  if (controlsId) {
    button.setAttribute('title', label);
    button.setAttribute('aria-controls', controlsId);
    button.addEventListener('click', (event) => {
      event.stopPropagation();
      toggleBinderFolder(item, filterQuery);
    });
  } else {
    button.dataset.binderAction = 'toggle';
  }
  return button;
}

function createFolderRenameInput(item) {
  const input = document.createElement('input');
  input.type = 'text';
  input.value = String(item.title ?? '');
  input.maxLength = BINDER_FOLDER_NAME_MAX_LENGTH;
  input.setAttribute('aria-label', 'Folder name');
  input.className = 'binder-rename-input min-w-0 flex-1 rounded border border-indigo-300 bg-white px-1 py-0.5 text-sm text-gray-900 dark:bg-zinc-800 dark:text-zinc-100';
  input.addEventListener('click', (event) => event.stopPropagation());
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      finishBinderFolderRename(item.id, input.value);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      cancelBinderFolderRename();
    }
  });
  input.addEventListener('blur', () => finishBinderFolderRename(item.id, input.value));
  requestAnimationFrame(() => {
    if (binderRenamingFolderId === item.id && input.isConnected && document.activeElement !== input) {
      input.focus();
      input.select();
    }
  });
  return input;
}

function createBinderTitle(text) {
  const title = document.createElement('span');
  title.className = 'binder-row-title min-w-0 flex-1 truncate';
  title.textContent = text;
  enableTruncationTooltip(title, text);
  return title;
}

// A row's parts that depend only on its kind: its type, its reference kind
// or status, whether it is selected and whether it is open. Each kind is
// built once and cloned for every row of that kind (a clone shares its
// attributes' parsed form, where building one sets a dozen class lists).
const binderRowShapes = new Map();

function getBinderRowShapeKey(item, isSelected, isOpen) {
  const kind = item.type === 'reference'
    ? (Object.hasOwn(REFERENCE_ITEM_ICONS, item.referenceType) ? item.referenceType : 'notes')
    : item.type === 'folder' ? '' : (Object.hasOwn(DOCUMENT_STATUS_ICONS, item.status) ? item.status : 'To Do');
  return `${item.type === 'reference' || item.type === 'folder' ? item.type : 'scene'}\u0000${kind}\u0000${isSelected}\u0000${isOpen}`;
}

function buildBinderRowShape(item, isSelected, isOpen) {
  const row = document.createElement('div');
  row.className = 'binder-row group flex items-center gap-1.5 rounded-md px-1.5 py-1 text-sm';
  if (isSelected) row.classList.add('binder-selected-item');

  const iconColor = (name) => (isSelected ? 'text-white' : name);
  if (item.type === 'reference') {
    const entry = REFERENCE_ITEM_ICONS[item.referenceType] || REFERENCE_ITEM_ICONS.notes;
    row.appendChild(createMaskedIcon(entry.icon, `ml-4 h-4 w-4 shrink-0 ${iconColor(REFERENCE_ITEM_ICON_CLASSES[entry.color])}`));
  } else if (item.type === 'folder') {
    row.appendChild(createFolderToggle(item, isOpen, ''));
    row.appendChild(createMaskedIcon('folder', 'h-4 w-4 shrink-0 text-amber-500'));
  } else {
    const status = createDocumentStatusIcon(item.status, true, createMaskedIcon);
    status.classList.add('ml-4', 'shrink-0');
    row.appendChild(status);
    row.appendChild(createMaskedIcon('file-text', `h-4 w-4 shrink-0 ${iconColor('text-indigo-500')}`));
  }
  row.appendChild(createBinderTitle(''));

  const actions = document.createElement('span');
  actions.className = 'binder-row-actions flex shrink-0 items-center gap-0.5';
  actions.appendChild(createBinderIconButton('pencil', 'Rename', 'rename'));
  actions.appendChild(createBinderIconButton('trash-2', 'Delete', 'delete'));
  row.appendChild(actions);
  return row;
}

function setBinderButtonLabel(button, label) {
  button.setAttribute('aria-label', label);
  button.setAttribute('data-tooltip', label);
}

function createBinderRow(item, filterQuery, isOpen) {
  const isSelected = item.id === activeItemId;
  const key = getBinderRowShapeKey(item, isSelected, isOpen);
  let shape = binderRowShapes.get(key);
  if (!shape) {
    shape = buildBinderRowShape(item, isSelected, isOpen);
    binderRowShapes.set(key, shape);
  }
  const row = shape.cloneNode(true);
  binderRowEntries.set(row, { item, filterQuery });

  const name = getShownItemName(item);
  const toggle = item.type === 'folder' ? row.querySelector('.binder-folder-toggle') : null;
  if (toggle) toggle.setAttribute('aria-label', `${isOpen ? 'Collapse' : 'Expand'} ${name}`);
  const isRenaming = item.type === 'folder' && binderRenamingFolderId === item.id;
  const title = row.querySelector('.binder-row-title');
  if (isRenaming) {
    title.replaceWith(createFolderRenameInput(item));
  } else {
    // The shape's title is a truncation label already: only its text changes.
    const text = getBinderDisplayTitle(item);
    title.textContent = text;
    title.setAttribute('data-tooltip', text);
  }
  const [rename, remove] = row.querySelectorAll('.binder-row-action');
  setBinderButtonLabel(rename, `Rename ${name}`);
  setBinderButtonLabel(remove, `Delete ${name}`);

  // A row that can be dragged carries its item's id (the drop target's too).
  if (!filterQuery && !isRenaming) {
    row.dataset.binderItemId = item.id;
    row.classList.add('cursor-grab');
  }
  return row;
}

function runBinderRowAction(action, { item, filterQuery }) {
  if (action === 'toggle') toggleBinderFolder(item, filterQuery);
  else if (action === 'delete') askToDeleteItem(item.id);
  else if (action === 'rename' && item.type === 'folder') startBinderFolderRename(item.id);
  else if (action === 'rename') renameItemPrompt(item.id);
}

// A click on a row selects its item; a click on one of its buttons runs
// the button's action.
function onBinderTreeClick(event) {
  const target = event.target instanceof Element ? event.target : null;
  const row = target && target.closest('.binder-row');
  const entry = row && binderRowEntries.get(row);
  if (!entry) return;
  event.stopPropagation();
  const button = target.closest('[data-binder-action]');
  if (button && row.contains(button)) {
    runBinderRowAction(button.dataset.binderAction, entry);
    return;
  }
  if (suppressBinderRowClick) {
    suppressBinderRowClick = false;
    return;
  }
  selectItem(entry.item.id);
}

function createBinderList(depth) {
  const list = document.createElement('ul');
  list.className = depth === 0 ? 'binder-list binder-list--top' : 'binder-list binder-list--nested';
  if (depth > BINDER_INDENTED_DEPTHS) {
    list.classList.add('binder-list--deep');
    list.dataset.level = String(depth + 1);
  }
  return list;
}

// The rows a draw shows, in order: { item, depth, isOpen } for the
// manuscript's rows, and { item, root: true, isOpen } for each reference
// section header followed by its rows. `matchedAbove` is true when a folder
// whose title matches the filter lies above the items (then nothing below is
// filtered out).
function planBinderList(items, depth, matchedAbove, filterQuery, plan) {
  for (const item of items) {
    if (!isPlainRecord(item)) continue;
    const matches = Boolean(filterQuery) && titleMatchesFilter(item, filterQuery);
    if (filterQuery && !matchedAbove) {
      if (item.type === 'folder' ? !matches && !hasMatchingDescendant(item, filterQuery) : !matches) continue;
    }
    const isOpen = item.type === 'folder' && (Boolean(filterQuery) || item.expanded === true);
    plan.push({ item, depth, isOpen });
    if (isOpen && Array.isArray(item.children)) {
      planBinderList(item.children, depth + 1, matchedAbove || matches, filterQuery, plan);
    }
  }
  return plan;
}

function planReferenceRoot(root, filterQuery, plan) {
  const matches = Boolean(filterQuery) && titleMatchesFilter(root, filterQuery);
  if (filterQuery && !matches && !hasMatchingDescendant(root, filterQuery)) return;
  const isOpen = Boolean(filterQuery) || root.expanded === true;
  plan.push({ item: root, root: true, isOpen });
  if (isOpen) planBinderList(Array.isArray(root.children) ? root.children : [], 0, matches, filterQuery, plan);
}

// What a row shows of its item: when this changes, the row is drawn again.
function getBinderRowLook(entry) {
  const { item } = entry;
  const title = entry.root ? getShownItemName(item) : getBinderDisplayTitle(item);
  return [title, item.type, item.status, item.referenceType, item.id === activeItemId,
    item.type === 'folder' && binderRenamingFolderId === item.id].join('\u0000');
}

// Draws the rows of a plan from `start` at `depth` into a list; answers the
// index of the first entry it did not draw. Each list is put in place before
// it is filled: inserting a filled list visits everything below it, so
// deeply nested folders filled from the bottom up cost the square of their
// depth. Lists past the indented depths are not nested in the page either:
// they keep the deepest indented list's indentation, so each is placed in
// that list (`host`) after the rows above it, and the page's depth, which
// every insertion walks, stays small however deep the folders go.
function drawBinderList(plan, start, depth, filterQuery, list, host = null) {
  let index = start;
  let current = list;
  const hostHolder = (nested) => {
    const holder = document.createElement('li');
    holder.className = 'binder-list-holder';
    host.appendChild(holder);
    holder.appendChild(nested);
  };
  while (index < plan.length && !plan[index].root && plan[index].depth === depth) {
    const entry = plan[index];
    const element = document.createElement('li');
    current.appendChild(element);
    entry.row = createBinderRow(entry.item, filterQuery, entry.isOpen);
    element.appendChild(entry.row);
    index += 1;
    if (index >= plan.length || plan[index].root || plan[index].depth <= depth) continue;
    const nested = createBinderList(depth + 1);
    if (depth + 1 <= BINDER_INDENTED_DEPTHS) {
      element.appendChild(nested);
      index = drawBinderList(plan, index, depth + 1, filterQuery, nested, depth + 1 === BINDER_INDENTED_DEPTHS ? nested : null);
      continue;
    }
    hostHolder(nested);
    index = drawBinderList(plan, index, depth + 1, filterQuery, nested, host);
    // This level's further rows follow the deeper ones in a list of their own.
    if (depth > BINDER_INDENTED_DEPTHS && index < plan.length && !plan[index].root && plan[index].depth === depth) {
      current = createBinderList(depth);
      hostHolder(current);
    }
  }
  return index;
}

function drawReferenceRoot(plan, index, filterQuery) {
  const entry = plan[index];
  const root = entry.item;
  const listId = `binder-root-${root.id}`;
  const section = document.createElement('section');
  section.className = 'binder-root-section mt-2 border-t border-gray-200 pt-2 dark:border-zinc-800';
  const header = document.createElement('div');
  header.className = 'binder-root-header flex items-center gap-1 px-2 text-xs font-semibold uppercase tracking-wide text-gray-500 dark:text-zinc-400';
  if (root.id === activeItemId) header.classList.add('binder-root-selected');
  header.appendChild(createFolderToggle(root, entry.isOpen, filterQuery, listId));
  const titleButton = document.createElement('button');
  titleButton.type = 'button';
  titleButton.className = 'binder-root-title min-w-0 flex-1 truncate text-left';
  titleButton.textContent = getShownItemName(root);
  enableTruncationTooltip(titleButton, titleButton.textContent);
  titleButton.addEventListener('click', () => selectItem(root.id));
  header.appendChild(titleButton);
  section.appendChild(header);
  entry.row = header;
  let next = index + 1;
  if (entry.isOpen) {
    const list = createBinderList(0);
    list.id = listId;
    section.appendChild(list);
    next = drawBinderList(plan, next, 0, filterQuery, list);
  }
  return { section, next };
}

// The plan, filter and rows of the last draw, so that a change that keeps
// the same rows in the same places redraws only the rows whose look changed.
let drawnBinder = null;

function isSameBinderShape(drawn, plan, filter) {
  if (!drawn || drawn.filter !== filter || drawn.plan.length !== plan.length) return false;
  return plan.every((entry, index) => {
    const other = drawn.plan[index];
    return other.item === entry.item && other.root === entry.root && other.depth === entry.depth
      && other.isOpen === entry.isOpen && other.row.isConnected;
  });
}

function redrawChangedBinderRows(drawn, plan, filter) {
  plan.forEach((entry, index) => {
    const shown = drawn.plan[index];
    entry.row = shown.row;
    entry.look = getBinderRowLook(entry);
    if (entry.look === shown.look) return;
    if (entry.root) {
      const title = shown.row.querySelector('.binder-root-title');
      title.textContent = getShownItemName(entry.item);
      enableTruncationTooltip(title, title.textContent);
      shown.row.classList.toggle('binder-root-selected', entry.item.id === activeItemId);
      return;
    }
    entry.row = createBinderRow(entry.item, filter, entry.isOpen);
    shown.row.replaceWith(entry.row);
  });
}

function drawBinderTrees(tree, referenceTree, plan, filter) {
  const list = createBinderList(0);
  let index = drawBinderList(plan, 0, 0, filter, list);
  if (tree) tree.replaceChildren(list);
  const sections = [];
  while (index < plan.length) {
    const { section, next } = drawReferenceRoot(plan, index, filter);
    sections.push(section);
    index = next;
  }
  if (referenceTree) referenceTree.replaceChildren(...sections);
  for (const entry of plan) entry.look = getBinderRowLook(entry);
}

// Draws both trees of the open manuscript under a filter text. When the same
// rows stay in the same places (a title typed, another row selected), only
// the rows whose look changed are drawn again.
export function renderBinderTree(filterQuery = '') {
  const filter = String(filterQuery ?? '').trim().toLowerCase();
  const tree = document.getElementById('binder-tree');
  const referenceTree = document.getElementById('binder-reference-tree');
  const items = Array.isArray(manuscriptData.items) ? manuscriptData.items : [];
  const plan = planBinderList(items.filter((item) => isPlainRecord(item) && !item.rootSection), 0, false, filter, []);
  for (const section of ROOT_REFERENCE_SECTIONS) {
    const root = items.find((item) => isPlainRecord(item) && item.rootSection === section.key);
    if (root) planReferenceRoot(root, filter, plan);
  }
  if (isSameBinderShape(drawnBinder, plan, filter)) redrawChangedBinderRows(drawnBinder, plan, filter);
  else drawBinderTrees(tree, referenceTree, plan, filter);
  drawnBinder = { filter, plan };
  calculateTotalWords();
  initializeLucide();
  announce(BINDER_DRAWN);
}

function filterBinderTree() {
  renderBinderTree(getBinderSearchText());
}

// ---- Row drag -------------------------------------------------------------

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
  if (drag.targetId) reorderBinderItems(drag.itemId, drag.targetId, drag.insertAfter);
}

// Row drag, for the rows that carry an item id; one set of listeners on the
// trees serves every row (the pressed row captures the pointer, so its
// moves and release reach the tree through it).
function onBinderPointerDown(event) {
  const row = event.target instanceof Element ? event.target.closest('.binder-row[data-binder-item-id]') : null;
  if (!row) return;
  // A drag whose release the engine followed with no click leaves no
  // suppression behind for this new press.
  suppressBinderRowClick = false;
  if (event.button !== 0) return;
  if (event.target.closest('button, input')) return;
  const itemId = row.dataset.binderItemId;
  if (!isReorderableBinderItem(findItemById(itemId))) return;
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

function onBinderPointerMove(event) {
  const drag = binderPointerDrag;
  if (!drag || drag.pointerId !== event.pointerId) return;
  if (!drag.didMove && Math.hypot(event.clientX - drag.startX, event.clientY - drag.startY) < BINDER_DRAG_THRESHOLD_PX) return;
  event.preventDefault();
  drag.didMove = true;
  drag.row.classList.add('binder-dragging');
  document.body.classList.add('is-reordering-binder');
  updateBinderDropTarget(drag, event);
}

function onBinderPointerEnd(event) {
  if (binderPointerDrag) endBinderPointerDrag(binderPointerDrag.row, event);
}

// ---- Folder rename in place -----------------------------------------------

export function startBinderFolderRename(id) {
  const item = findItemById(id);
  if (!item || item.type !== 'folder') return;
  binderRenamingFolderId = id;
  renderBinderTree(getBinderSearchText());
}

function finishBinderFolderRename(id, value) {
  if (binderRenamingFolderId !== id) return;
  binderRenamingFolderId = null;
  const folder = findItemById(id);
  const title = String(value ?? '').trim();
  if (folder && title && title !== folder.title) {
    folder.title = title;
    markDocumentEdited(folder);
    scheduleAutosave();
    announce(BINDER_EDITED);
  }
  renderBinderTree(getBinderSearchText());
}

function cancelBinderFolderRename() {
  if (binderRenamingFolderId === null) return;
  binderRenamingFolderId = null;
  renderBinderTree(getBinderSearchText());
}

function renameItemPrompt(id) {
  const item = findItemById(id);
  if (!item) return;
  if (item.type === 'folder') {
    startBinderFolderRename(id);
    return;
  }
  selectItem(id);
  const title = getPrimaryTitleInput();
  if (title && !title.disabled) {
    title.focus();
    title.select();
  }
}

// ---- Selection helpers used by selectItem ---------------------------------

// Opens every folder that holds the item, found in one walk of the tree (a
// search from the top for each level would cost the tree's size per level).
export function expandBinderAncestors(id) {
  const location = findBinderItemLocation(id);
  if (location) location.ancestors.forEach((folder) => { folder.expanded = true; });
}

export function revealActiveBinderItem() {
  requestAnimationFrame(() => {
    const row = document.querySelector('#binder-tree .binder-selected-item, #binder-reference-tree .binder-selected-item');
    if (row) row.scrollIntoView({ block: 'nearest' });
  });
}

// ---- Adding ---------------------------------------------------------------

function addFolderAtBottom() {
  // Without an open book nothing would store the new folder.
  if (!activeBookId || !Array.isArray(manuscriptData.items)) return null;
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
  renderBinderTree();
  startBinderFolderRename(folder.id);
  return folder;
}

function findTargetFolderForNewDocument() {
  const selected = getActiveItem();
  if (isUserFolder(selected)) return selected;
  const parent = selected ? findParentFolder(selected.id) : null;
  if (isUserFolder(parent)) return parent;
  return manuscriptData.items.find(isUserFolder) || addFolderAtBottom();
}

export function addSceneToCurrentFolder() {
  if (!activeBookId || !Array.isArray(manuscriptData.items)) return;
  const folder = findTargetFolderForNewDocument();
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
  renderBinderTree();
  selectItem(documentItem.id);
  announce(BINDER_EDITED);
}

function addReferenceToSection(sectionKey, closeMenu = false) {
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
  if (closeMenu) closeBinderAddMenu();
  saveStateToStorage();
  renderBinderTree();
  selectItem(reference.id);
}

function addSceneFromBinderMenu() {
  closeBinderAddMenu();
  addSceneToCurrentFolder();
}

function addFolderFromBinderMenu() {
  closeBinderAddMenu();
  addFolderAtBottom();
}

export function addReferenceFromBinderMenu(sectionKey) {
  addReferenceToSection(sectionKey, true);
}

export function initializeBinderAddMenu() {
  const toggle = document.getElementById('binder-add-menu-toggle');
  if (!toggle || toggle.dataset.initialized === 'true') return;
  toggle.dataset.initialized = 'true';
  toggle.addEventListener('click', (event) => {
    event.preventDefault();
    event.stopPropagation();
    toggleBinderAddMenu();
  });
  // The menu closes on any press or click outside it and on Escape (overlays.js).
  registerPopup({
    isOpen: isBinderAddMenuOpen,
    contains: (element) => Boolean(element.closest('#binder-add-menu-control')),
    close: closeBinderAddMenu
  });
}

export function toggleBinderAddMenu() {
  const menu = document.getElementById('binder-add-menu');
  const toggle = document.getElementById('binder-add-menu-toggle');
  if (!menu || !toggle) return;
  const opening = menu.classList.contains('hidden');
  menu.classList.toggle('hidden', !opening);
  markOverlayOpen(menu, opening);
  toggle.setAttribute('aria-expanded', opening ? 'true' : 'false');
  if (opening) initializeLucide();
}

export function isBinderAddMenuOpen() {
  const menu = document.getElementById('binder-add-menu');
  return Boolean(menu) && !menu.classList.contains('hidden');
}

export function closeBinderAddMenu() {
  const menu = document.getElementById('binder-add-menu');
  const toggle = document.getElementById('binder-add-menu-toggle');
  if (menu) menu.classList.add('hidden');
  markOverlayOpen(menu, false);
  if (toggle) toggle.setAttribute('aria-expanded', 'false');
}

// ---- Deleting -------------------------------------------------------------

// Removes the first item with that id, depth first, with everything below
// it; answers whether one was removed.
function removeRecursive(items, id) {
  const location = findBinderItemLocation(id, items);
  if (!location) return false;
  location.list.splice(location.index, 1);
  return true;
}

// The item branch of the delete modal's confirmation (the modal is already
// closed by its caller).
export function deleteBinderItemFromModal(id) {
  if (!id || !removeRecursive(manuscriptData.items, id)) return;
  binderWordCountCache.delete(id);
  saveStateToStorage();
  renderBinderTree();
  const first = manuscriptData.items.find(isPlainRecord);
  if (first) selectItem(first.id);
  else clearEmptyBookWorkspace({ refreshCorkboard: true });
}

// ---- Word total and tree toggle -------------------------------------------

// The words of every document with content in the open manuscript.
export function calculateTotalWords() {
  const total = getSceneItems()
    .filter((item) => typeof item.content === 'string' && item.content)
    .reduce((sum, item) => sum + countContentWords(item), 0);
  const element = document.getElementById('total-manuscript-words');
  if (element) element.textContent = `${total.toLocaleString()} words total`;
  return total;
}

function toggleBinderTree() {
  const tree = document.getElementById('binder-tree');
  const toggle = document.getElementById('binder-tree-toggle');
  if (!tree) return;
  const expanding = tree.classList.contains('hidden');
  tree.classList.toggle('hidden', !expanding);
  if (!toggle) return;
  const label = expanding ? 'Collapse manuscript tree' : 'Expand manuscript tree';
  toggle.setAttribute('aria-expanded', expanding ? 'true' : 'false');
  toggle.setAttribute('aria-label', label);
  toggle.setAttribute(toggle.hasAttribute('data-tooltip') ? 'data-tooltip' : 'title', label);
  toggle.replaceChildren(createLucideIcon(expanding ? 'chevron-down' : 'chevron-right', 'h-3.5 w-3.5'));
  initializeLucide();
}

// Binds the controls of the page's markup that this view owns.
export function bindBinderControls() {
  listen(ITEMS_CHANGED, (filter) => renderBinderTree(filter));
  listen(ITEM_SELECTED, ({ id, item }) => {
    if (!item) return;
    expandBinderAncestors(id);
    renderBinderTree();
    revealActiveBinderItem();
  });
  listen(BOOK_WRITTEN, () => calculateTotalWords());
  listen(ITEM_DELETION_CONFIRMED, (id) => deleteBinderItemFromModal(id));
  bindControls('[data-action="add-scene-to-current-folder"]', 'click', () => addSceneToCurrentFolder());
  bindControls('[data-action="add-scene-from-binder-menu"]', 'click', () => addSceneFromBinderMenu());
  bindControls('[data-action="add-folder-from-binder-menu"]', 'click', () => addFolderFromBinderMenu());
  bindControls('[data-action="add-reference-from-binder-menu-character"]', 'click', () => addReferenceFromBinderMenu('character'));
  bindControls('[data-action="add-reference-from-binder-menu-location"]', 'click', () => addReferenceFromBinderMenu('location'));
  bindControls('[data-action="add-reference-from-binder-menu-notes"]', 'click', () => addReferenceFromBinderMenu('notes'));
  bindControls('[data-action="add-reference-from-binder-menu-research"]', 'click', () => addReferenceFromBinderMenu('research'));
  bindControls('#binder-search', 'input', () => filterBinderTree());
  bindControls('#binder-tree, #binder-reference-tree', 'click', onBinderTreeClick);
  bindControls('#binder-tree, #binder-reference-tree', 'pointerdown', onBinderPointerDown);
  bindControls('#binder-tree, #binder-reference-tree', 'pointermove', onBinderPointerMove);
  bindControls('#binder-tree, #binder-reference-tree', 'pointerup', onBinderPointerEnd);
  bindControls('#binder-tree, #binder-reference-tree', 'pointercancel', onBinderPointerEnd);
  bindControls('#binder-tree-toggle', 'click', () => toggleBinderTree());
}
