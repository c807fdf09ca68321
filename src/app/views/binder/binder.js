// The binder: the open book's manuscript tree and reference sections, their
// filter, folder rename in place and the add buttons. Its rows are built in
// binder-rows.js, drawn in binder-draw.js and dragged in binder-drag.js; its
// word total is kept in binder-word-total.js. The changes they ask for are
// the state layer's item actions.
import { addDocument, addFolder, addReference, openFoldersAboveItem, renameFolder, openOrCloseFolder } from '../../state/item-actions.js';
import { announce, listen, BINDER_DRAWN, BINDER_EDITED, BOOK_WRITTEN, ITEM_EDITED, ITEM_RETITLED, ITEMS_CHANGED, ITEM_SELECTED } from '../../state/page-events.js';
import { activeItemId, findItemById, manuscriptData } from '../../state/page-state.js';
import { selectItem } from '../../state/selection.js';
import { bindControls } from '../../ui/controls.js';
import { askToDeleteItem } from '../../ui/modals.js';
import { getBinderSearchText, getPrimaryTitleInput } from '../../ui/page-frame.js';
import { createLucideIcon, initializeLucide } from '../../ui/ui-icons.js';
import { closeBinderAddMenu } from './binder-add-menu.js';
import { drawBinderTrees, drawnBinderFilter, followBinderScroll, isMovingBinderRows, retitleDrawnBinderItem, revealBinderItem } from './binder-draw.js';
import { onBinderPointerDown, onBinderPointerEnd, onBinderPointerMove, takeSuppressedBinderRowClick } from './binder-drag.js';
import { binderRowEntries } from './binder-rows.js';
import { calculateTotalWords } from './binder-word-total.js';

export let binderRenamingFolderId = null;

// ---- Drawing --------------------------------------------------------------

// How the binder shows its rows, for the drawing.
const binderView = {
  selectedId: null,
  renamingId: null,
  rows: {
    isStillRenaming: (id) => binderRenamingFolderId === id,
    finishRename: (id, value) => finishBinderFolderRename(id, value),
    cancelRename: () => cancelBinderFolderRename()
  },
  toggleFolder: (item, filter) => openOrCloseFolder(item.id, !item.expanded, filter),
  selectRoot: (item) => selectItem(item.id)
};

// Whether the word total shown was summed in this turn of the page's work
// with no edit announced since. A selection changes no count: the redraw for
// a selection made in the same turn (opening a book selects its first
// document) does not sum a large book's documents a second time.
let totalSummedThisTurn = false;

function showWordTotal() {
  calculateTotalWords();
  if (totalSummedThisTurn) return;
  totalSummedThisTurn = true;
  queueMicrotask(() => { totalSummedThisTurn = false; });
}

// Draws both trees of the open manuscript under a filter text. When the same
// rows stay in the same places (another row selected), only
// the rows whose look changed are drawn again. `selection`: drawn for a
// selection, which leaves the word total as it is when it was summed in this turn.
export function renderBinderTree(filterQuery = '', { selection = false } = {}) {
  const filter = String(filterQuery ?? '').trim().toLowerCase();
  const items = Array.isArray(manuscriptData.items) ? manuscriptData.items : [];
  drawBinderTrees(items, filter, { ...binderView, selectedId: activeItemId, renamingId: binderRenamingFolderId });
  if (!selection || !totalSummedThisTurn) showWordTotal();
  initializeLucide();
  announce(BINDER_DRAWN);
}

// A title typed changes its row's texts, when the row is drawn, and no
// count; under a filter the title may bring its row in or take it out, and
// the trees are drawn again under the filter they show (a selection draws
// them whole while the search box keeps its text).
function showNewTitle(item) {
  if (!retitleDrawnBinderItem(item)) renderBinderTree(drawnBinderFilter());
}

function filterBinderTree() {
  renderBinderTree(getBinderSearchText());
}

// ---- Rows' actions --------------------------------------------------------

function runBinderRowAction(action, { item, filterQuery }) {
  if (action === 'toggle') binderView.toggleFolder(item, filterQuery);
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
  if (takeSuppressedBinderRowClick()) return;
  selectItem(entry.item.id);
}

// ---- Folder rename in place -----------------------------------------------

export function startBinderFolderRename(id) {
  const item = findItemById(id);
  if (!item || item.type !== 'folder') return;
  binderRenamingFolderId = id;
  renderBinderTree(getBinderSearchText());
}

function finishBinderFolderRename(id, value) {
  // The field leaves the page for a moment while the rows move with a scroll.
  if (binderRenamingFolderId !== id || isMovingBinderRows()) return;
  binderRenamingFolderId = null;
  // A new name is drawn with the change it announces; an unchanged one here.
  if (!renameFolder(id, value)) renderBinderTree(getBinderSearchText());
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

// ---- Adding ---------------------------------------------------------------

function addFolderAtBottom() {
  const folder = addFolder();
  if (folder) startBinderFolderRename(folder.id);
}

// A new document in the selected item's folder; a folder made for it is
// named at once.
export function addSceneToCurrentFolder() {
  const folder = addDocument();
  if (folder) startBinderFolderRename(folder.id);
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
  closeBinderAddMenu();
  addReference(sectionKey);
}

// ---- Tree toggle ----------------------------------------------------------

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
  followBinderScroll();
}

// Binds the controls of the page's markup that this view owns.
export function bindBinderControls() {
  listen(ITEMS_CHANGED, (filter) => renderBinderTree(filter));
  listen(BINDER_EDITED, () => renderBinderTree(getBinderSearchText()));
  listen(ITEM_RETITLED, showNewTitle);
  listen(ITEM_SELECTED, ({ id, item }) => {
    if (!item) return;
    openFoldersAboveItem(id);
    renderBinderTree('', { selection: true });
    // The row is scrolled to once the page has laid out the new rows.
    requestAnimationFrame(() => revealBinderItem(id));
  });
  listen(BOOK_WRITTEN, () => showWordTotal());
  listen(ITEM_EDITED, () => { totalSummedThisTurn = false; });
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
  bindControls('#binder-body', 'scroll', () => followBinderScroll());
  const body = document.getElementById('binder-body');
  if (body && typeof ResizeObserver === 'function') new ResizeObserver(() => followBinderScroll()).observe(body);
}
