// The binder's rows: a row of the manuscript or of a reference section, a
// reference section's header, the folder rename field, and the names a row
// shows of its item.
import { DOCUMENT_STATUS_ICONS } from '../../model/model.js';
import { parseInertHtml, shortenForDisplay } from '../../model/text-content.js';
import { createDocumentStatusIcon, createMaskedIcon, createTintedIcon, enableTruncationTooltip } from '../../ui/ui-icons.js';

const REFERENCE_ITEM_ICONS = Object.freeze({
  character: Object.freeze({ icon: 'user-round', color: 'indigo' }),
  location: Object.freeze({ icon: 'map-pin', color: 'amber' }),
  notes: Object.freeze({ icon: 'sticky-note', color: 'amber' }),
  research: Object.freeze({ icon: 'book-open', color: 'indigo' })
});
const REFERENCE_ITEM_ICON_CLASSES = Object.freeze({ indigo: 'text-indigo-500', amber: 'text-amber-500' });
const BINDER_FOLDER_NAME_MAX_LENGTH = 120;

// ---- Names ----------------------------------------------------------------

// The text shown for untitled documents, by item, with the content it was
// read from: each draw compares every drawn row's look, and parsing
// unchanged contents again on every keystroke would cost the whole book.
const untitledDisplayTexts = new WeakMap();

// A row shows the start of a very long title (laying out megabytes of text
// on one line holds the page for seconds); the filter still reads it whole.
export function getShownItemName(item) {
  return shortenForDisplay(String(item.title ?? ''));
}

export function getBinderDisplayTitle(item) {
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

// ---- Rows -----------------------------------------------------------------

// What each drawn row stands for ({ item, filterQuery }). The binder's own
// listeners on its two trees find a row's item here, so drawing a row binds
// no listener (a book of thousands of rows would bind tens of thousands).
export const binderRowEntries = new WeakMap();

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

// A folder's open/close button: a row's is run by the trees' click listener;
// a reference section header's (`controlsId` given) by the `onToggle` given.
function createFolderToggle(item, isOpen, controlsId = null, onToggle = null) {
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
      onToggle();
    });
  } else {
    button.dataset.binderAction = 'toggle';
  }
  return button;
}

// The field a folder is renamed in: Enter or leaving it keeps the name
// (`view.finishRename`), Escape drops it (`view.cancelRename`). It takes the
// focus on the next frame if the folder is still being renamed then.
function createFolderRenameInput(item, view) {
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
      view.finishRename(item.id, input.value);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      view.cancelRename();
    }
  });
  input.addEventListener('blur', () => view.finishRename(item.id, input.value));
  requestAnimationFrame(() => {
    if (view.isStillRenaming(item.id) && input.isConnected && document.activeElement !== input) {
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

  // The item's icons keep their colours in every theme, white on the
  // selected row: drawn as images (see createTintedIcon).
  const rowIcon = (name, tint, className) => createTintedIcon(name, isSelected ? 'color-white' : tint, className);
  const iconColor = (name) => (isSelected ? 'text-white' : name);
  if (item.type === 'reference') {
    const entry = REFERENCE_ITEM_ICONS[item.referenceType] || REFERENCE_ITEM_ICONS.notes;
    row.appendChild(rowIcon(entry.icon, `color-${entry.color}-500`, `ml-4 h-4 w-4 shrink-0 ${iconColor(REFERENCE_ITEM_ICON_CLASSES[entry.color])}`));
  } else if (item.type === 'folder') {
    row.appendChild(createFolderToggle(item, isOpen));
    row.appendChild(rowIcon('folder', 'color-amber-500', 'h-4 w-4 shrink-0 text-amber-500'));
  } else {
    const status = createDocumentStatusIcon(item.status, true, (name, className) => rowIcon(name, 'document-status-icon', className));
    status.classList.add('ml-4', 'shrink-0');
    row.appendChild(status);
    row.appendChild(rowIcon('file-text', 'color-indigo-500', `h-4 w-4 shrink-0 ${iconColor('text-indigo-500')}`));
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

// A row of the item. `view` tells how the binder shows it: `selected`,
// `renamingId` (the folder being renamed, or null), `isStillRenaming(id)`,
// and the rename field's `finishRename(id, value)` and `cancelRename()`.
export function createBinderRow(item, filterQuery, isOpen, view) {
  const isSelected = view.selected;
  const key = getBinderRowShapeKey(item, isSelected, isOpen);
  let shape = binderRowShapes.get(key);
  if (!shape) {
    shape = buildBinderRowShape(item, isSelected, isOpen);
    binderRowShapes.set(key, shape);
  }
  const row = shape.cloneNode(true);
  binderRowEntries.set(row, { item, filterQuery });

  const isRenaming = item.type === 'folder' && view.renamingId === item.id;
  if (isRenaming) row.querySelector('.binder-row-title').replaceWith(createFolderRenameInput(item, view));
  retitleBinderRow(row, item, isOpen);

  // A row that can be dragged carries its item's id (the drop target's too).
  if (!filterQuery && !isRenaming) {
    row.dataset.binderItemId = item.id;
    row.classList.add('cursor-grab');
  }
  return row;
}

// Shows the item's title in its row and in its buttons' names. The shape's
// title is a truncation label already: only its text changes.
export function retitleBinderRow(row, item, isOpen) {
  const name = getShownItemName(item);
  const toggle = item.type === 'folder' ? row.querySelector('.binder-folder-toggle') : null;
  if (toggle) toggle.setAttribute('aria-label', `${isOpen ? 'Collapse' : 'Expand'} ${name}`);
  const title = row.querySelector('.binder-row-title');
  if (title) {
    const text = getBinderDisplayTitle(item);
    title.textContent = text;
    title.setAttribute('data-tooltip', text);
  }
  const [rename, remove] = row.querySelectorAll('.binder-row-action');
  setBinderButtonLabel(rename, `Rename ${name}`);
  setBinderButtonLabel(remove, `Delete ${name}`);
}

// A reference section's header: its open/close button (run by `onToggle`)
// and its title, which selects the section (`onSelect`).
export function createReferenceRootHeader(root, isOpen, isSelected, listId, { onToggle, onSelect }) {
  const header = document.createElement('div');
  header.className = 'binder-root-header flex items-center gap-1 px-2 text-xs font-semibold uppercase tracking-wide text-gray-500 dark:text-zinc-400';
  if (isSelected) header.classList.add('binder-root-selected');
  header.appendChild(createFolderToggle(root, isOpen, listId, onToggle));
  const titleButton = document.createElement('button');
  titleButton.type = 'button';
  titleButton.className = 'binder-root-title min-w-0 flex-1 truncate text-left';
  titleButton.textContent = getShownItemName(root);
  enableTruncationTooltip(titleButton, titleButton.textContent);
  titleButton.addEventListener('click', onSelect);
  header.appendChild(titleButton);
  return header;
}

// Shows a reference section header's new title and selection in place.
export function updateReferenceRootHeader(header, root, isSelected) {
  const title = header.querySelector('.binder-root-title');
  const text = getShownItemName(root);
  if (title.textContent !== text) {
    title.textContent = text;
    enableTruncationTooltip(title, text);
  }
  header.classList.toggle('binder-root-selected', isSelected);
}
