// The corkboard: one index card per document of a folder, the switch between
// the editor and the corkboard, card edits, and the reorder that a card drag
// (corkboard-drag.js) ends with.
import { listen, BINDER_EDITED, CORKBOARD_REORDERED, ITEM_SELECTED, ITEM_STATUS_CHANGED, MAIN_VIEW_CHANGING, MAIN_VIEW_REQUESTED, WORKSPACE_EMPTIED } from '../../state/page-events.js';
import { activeItemId, activeView, countContentWords, findItemById, findReferenceRoot } from '../../state/page-state.js';
import { editItem, retitleItem } from '../../state/item-edits.js';
import { noteMainViewShown, selectItem } from '../../state/selection.js';
import { bindControls } from '../../ui/controls.js';
import { addEditorTextSaver } from '../../ui/editor-selection.js';
import { askToDeleteItem } from '../../ui/modals.js';
import { setHomeButtonState, showOnlyView } from '../../ui/page-frame.js';
import { createLucideIcon, enableTruncationTooltip, setFieldValueUnlessEqual } from '../../ui/ui-icons.js';
import { handleWritingInput, handleWritingKeydown } from '../../ui/writing-keys.js';
import { bindCorkboardCardDrag, clearCorkboardPointerDrag, suppressCorkboardCardClick } from './corkboard-drag.js';
import { getCorkboardFolder, getFolderScenes } from './corkboard-order.js';

const CORKBOARD_UNAVAILABLE_TITLE = 'Corkboard is unavailable for reference sections';
const CORKBOARD_AVAILABLE_TITLE = 'Corkboard';
const CORKBOARD_UNAVAILABLE_CLASSES = Object.freeze(['cursor-not-allowed', 'opacity-40']);
// The view switch's looks, written whole: a white pill with a shadow for the
// shown view, plain text for the other.
const VIEW_BUTTON_PRESSED_CLASSES = Object.freeze(['bg-white', 'text-gray-900', 'shadow-sm', 'dark:bg-zinc-900', 'dark:text-zinc-100']);
const VIEW_BUTTON_PLAIN_CLASSES = Object.freeze(['text-gray-500', 'hover:text-gray-800', 'dark:text-zinc-400', 'dark:hover:text-zinc-100']);
const CORKBOARD_CARD_CLASSES = 'cork-card flex flex-col rounded-lg p-3';
const CORKBOARD_NO_STATUS_LABEL = 'Draft';

function getCorkboardGrid() {
  return document.getElementById('corkboard-grid');
}

function isCorkboardAvailable() {
  return !(activeItemId !== null && findReferenceRoot(activeItemId));
}

// The button's tooltip lives in data-tooltip once the icon pass has drawn it.
function setButtonTooltip(button, text) {
  button.setAttribute(button.hasAttribute('data-tooltip') ? 'data-tooltip' : 'title', text);
}

function updateCorkboardAvailability() {
  const button = document.getElementById('btn-view-corkboard');
  if (!button) return;
  const available = isCorkboardAvailable();
  button.disabled = !available;
  button.setAttribute('aria-disabled', available ? 'false' : 'true');
  CORKBOARD_UNAVAILABLE_CLASSES.forEach((name) => button.classList.toggle(name, !available));
  setButtonTooltip(button, available ? CORKBOARD_AVAILABLE_TITLE : CORKBOARD_UNAVAILABLE_TITLE);
}

function setViewButtonPressed(id, pressed) {
  const button = document.getElementById(id);
  if (!button) return;
  VIEW_BUTTON_PRESSED_CLASSES.forEach((name) => button.classList.toggle(name, pressed));
  VIEW_BUTTON_PLAIN_CLASSES.forEach((name) => button.classList.toggle(name, !pressed));
  button.setAttribute('aria-pressed', pressed ? 'true' : 'false');
}

// Shows the editor or the corkboard and leaves the library and settings. The
// corkboard is refused while a reference section is selected.
export function switchMainView(mode) {
  if (mode === 'corkboard' && !isCorkboardAvailable()) {
    updateCorkboardAvailability();
    return;
  }
  const view = mode === 'corkboard' ? 'corkboard' : 'editor';
  if (view !== 'corkboard') clearCorkboardPointerDrag();
  noteMainViewShown(view);
  document.body.classList.remove('home-page', 'settings-page');
  showOnlyView(view === 'corkboard' ? 'view-corkboard' : 'view-editor');
  setHomeButtonState(false);
  setViewButtonPressed('btn-view-editor', view === 'editor');
  setViewButtonPressed('btn-view-corkboard', view === 'corkboard');
  if (view === 'corkboard') renderCorkboard();
  updateCorkboardAvailability();
}

// ---- The board's folder ---------------------------------------------------

// ---- Rendering --------------------------------------------------------------

function createCorkboardCardHeader(scene, position) {
  const header = document.createElement('div');
  header.className = 'cork-card-header flex items-center gap-2';
  const handle = document.createElement('div');
  handle.className = 'cork-card-handle flex min-w-0 flex-1 cursor-grab items-center gap-1 text-xs font-semibold uppercase tracking-wide text-amber-800 dark:text-zinc-400';
  handle.setAttribute('data-corkboard-drag-handle', '');
  handle.title = 'Drag to reorder document';
  handle.appendChild(createLucideIcon('grip-vertical', 'h-3.5 w-3.5 shrink-0'));
  const label = document.createElement('span');
  label.className = 'truncate';
  label.textContent = `Document ${position}`;
  handle.appendChild(label);

  const remove = document.createElement('button');
  remove.type = 'button';
  // The page's own tooltip at once: the board does not run the icon pass.
  remove.className = 'cork-card-delete responsive-tooltip h-3 w-3 shrink-0 rounded-full bg-rose-500 hover:bg-rose-600';
  remove.setAttribute('data-tooltip', 'Delete document');
  remove.setAttribute('aria-label', `Delete ${scene.title ?? ''}`);
  remove.addEventListener('click', (event) => {
    event.stopPropagation();
    askToDeleteItem(scene.id);
  });
  header.append(handle, remove);
  return header;
}

// Focusing a card's field selects its document without redrawing the board,
// so the editor and the inspector follow the card being edited.
function selectCardDocument(id) {
  if (activeItemId !== id) selectItem(id, { refreshCorkboard: false });
}

function bindCardField(field, id) {
  field.addEventListener('click', (event) => event.stopPropagation());
  field.addEventListener('focus', () => selectCardDocument(id));
  field.addEventListener('keydown', (event) => handleWritingKeydown(event, field));
}

function createCorkboardCardTitle(scene) {
  const title = document.createElement('input');
  title.type = 'text';
  title.className = 'cork-card-title mt-2 w-full rounded border-none bg-transparent px-1 py-0.5 font-serif text-base font-semibold text-gray-900 dark:text-zinc-100';
  title.setAttribute('data-scene-title', scene.id);
  title.setAttribute('aria-label', 'Document title');
  title.value = typeof scene.title === 'string' ? scene.title : '';
  bindCardField(title, scene.id);
  title.addEventListener('input', () => {
    updateSceneTitleFromCard(scene.id, title.value);
    handleWritingInput(title);
  });
  return title;
}

function createCorkboardCardSynopsis(scene) {
  const synopsis = document.createElement('textarea');
  synopsis.className = 'cork-card-synopsis mt-2 h-24 w-full resize-none rounded border-none bg-transparent px-1 py-0.5 text-sm leading-relaxed text-gray-700 dark:text-zinc-300';
  synopsis.setAttribute('data-scene-synopsis', scene.id);
  synopsis.setAttribute('aria-label', 'Document synopsis');
  synopsis.placeholder = 'Write document synopsis...';
  synopsis.value = typeof scene.synopsis === 'string' ? scene.synopsis : '';
  bindCardField(synopsis, scene.id);
  synopsis.addEventListener('input', () => {
    updateSceneSynopsisFromCard(scene.id, synopsis.value);
    handleWritingInput(synopsis);
  });
  return synopsis;
}

function getCorkboardStatusLabel(scene) {
  return typeof scene.status === 'string' && scene.status ? scene.status : CORKBOARD_NO_STATUS_LABEL;
}

function createCorkboardCardFooter(scene) {
  const footer = document.createElement('div');
  footer.className = 'cork-card-footer mt-2 flex items-center justify-between gap-2 text-xs text-gray-500 dark:text-zinc-400';
  const status = document.createElement('span');
  status.className = 'cork-card-status truncate';
  status.setAttribute('data-scene-status', scene.id);
  status.textContent = getCorkboardStatusLabel(scene);
  const words = document.createElement('span');
  words.className = 'cork-card-words shrink-0';
  words.textContent = `${typeof scene.content === 'string' && scene.content ? countContentWords(scene) : 0} words`;
  footer.append(status, words);
  return footer;
}

function createCorkboardCard(scene, position) {
  const card = document.createElement('article');
  card.className = CORKBOARD_CARD_CLASSES;
  card.dataset.sceneId = scene.id;
  card.style.touchAction = 'manipulation';
  card.append(
    createCorkboardCardHeader(scene, position),
    createCorkboardCardTitle(scene),
    createCorkboardCardSynopsis(scene),
    createCorkboardCardFooter(scene)
  );
  const select = () => selectItem(scene.id, { refreshCorkboard: false });
  card.addEventListener('click', () => {
    if (suppressCorkboardCardClick) return;
    select();
  });
  bindCorkboardCardDrag(card, select);
  return card;
}

function setCorkboardHeader(name, count) {
  const folderName = document.getElementById('corkboard-folder-name');
  if (folderName) {
    folderName.textContent = name;
    enableTruncationTooltip(folderName, name);
  }
  const cardCount = document.getElementById('corkboard-card-count');
  if (cardCount) cardCount.textContent = `(${count} documents)`;
}

export function renderCorkboard() {
  const grid = getCorkboardGrid();
  if (!grid) return;
  clearCorkboardPointerDrag();
  grid.replaceChildren();
  const folder = getCorkboardFolder();
  if (!folder) {
    setCorkboardHeader('No folder selected', 0);
    return;
  }
  const scenes = getFolderScenes(folder);
  setCorkboardHeader(String(folder.title ?? ''), scenes.length);
  const fragment = document.createDocumentFragment();
  scenes.forEach((scene, index) => fragment.appendChild(createCorkboardCard(scene, index + 1)));
  grid.appendChild(fragment);
}

// ---- Reordering -------------------------------------------------------------

// ---- Card edits -------------------------------------------------------------

function findCorkboardScene(id) {
  const item = findItemById(id);
  return item && item.type === 'scene' ? item : null;
}

// A title typed on a card is saved at once; the editor's title field follows
// when it shows the same document, so an edit there cannot bring back the
// old title.
export function updateSceneTitleFromCard(id, value) {
  const scene = findCorkboardScene(id);
  if (!scene) return;
  retitleItem(scene, value, { storeNow: true, by: 'corkboard' });
  if (id === activeItemId) setFieldValueUnlessEqual('primary-title-input', value);
}

function updateSceneSynopsisFromCard(id, value) {
  const scene = findCorkboardScene(id);
  if (!scene) return;
  editItem(scene, { synopsis: value });
  if (id === activeItemId) setFieldValueUnlessEqual('inspector-synopsis', value);
}

// The status label of a document's card, when the board shows it.
function updateCorkboardCardStatus(item) {
  if (!item || !getCorkboardGrid()) return;
  const label = getCorkboardGrid().querySelector(`[data-scene-status="${CSS.escape(item.id)}"]`);
  if (label) label.textContent = getCorkboardStatusLabel(item);
}

// Binds the controls of the page's markup that this view owns.
export function bindCorkboardControls() {
  listen(MAIN_VIEW_REQUESTED, (mode) => switchMainView(mode));
  listen(MAIN_VIEW_CHANGING, () => clearCorkboardPointerDrag());
  listen(BINDER_EDITED, () => refreshCorkboardIfShown());
  listen(CORKBOARD_REORDERED, () => renderCorkboard());
  listen(ITEM_SELECTED, ({ id, item, refreshCorkboard }) => {
    if (!item) return;
    // A reference item is shown in the editor, never on the board.
    if (findReferenceRoot(id) && activeView === 'corkboard') switchMainView('editor');
    updateCorkboardAvailability();
    if (refreshCorkboard) refreshCorkboardIfShown();
  });
  listen(WORKSPACE_EMPTIED, ({ refreshCorkboard }) => {
    if (refreshCorkboard) refreshCorkboardIfShown();
  });
  listen(ITEM_STATUS_CHANGED, (item) => updateCorkboardCardStatus(item));
  addEditorTextSaver((field) => {
    if (field.dataset.sceneTitle) updateSceneTitleFromCard(field.dataset.sceneTitle, field.value);
    else if (field.dataset.sceneSynopsis) updateSceneSynopsisFromCard(field.dataset.sceneSynopsis, field.value);
    else return false;
    return true;
  });
  bindControls('#btn-view-editor', 'click', () => switchMainView('editor'));
  bindControls('#btn-view-corkboard', 'click', () => switchMainView('corkboard'));
}

export function refreshCorkboardIfShown() {
  if (activeView === 'corkboard') renderCorkboard();
}
