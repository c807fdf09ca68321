// The inspector: the selected item's kind, status, target word count,
// synopsis and scratchpad, each edit stored on that item.
import { DOCUMENT_STATUS_ICONS } from '../model/model.js';
import { announce, listen, ITEMS_CHANGED, ITEM_SELECTED, WORKSPACE_EMPTIED } from '../state/page-events.js';
import { getActiveItem } from '../state/page-state.js';
import { changeItemStatus, changeItemTargetWords, editItem } from '../state/item-edits.js';
import { bindControls } from '../ui/controls.js';
import { getBinderSearchText } from '../ui/page-frame.js';
import { refreshCustomSelect } from '../ui/styled-list.js';
import { setFieldValueUnlessEqual } from '../ui/ui-icons.js';

const INSPECTOR_FIELD_IDS = Object.freeze(['inspector-status', 'inspector-target-words', 'inspector-synopsis', 'inspector-notes']);

// The fields edit the selected item. With none (an empty book, an id that
// no item has) they take no input, since nothing would store it.
function setInspectorFieldsEnabled(enabled) {
  for (const id of INSPECTOR_FIELD_IDS) {
    const field = document.getElementById(id);
    if (!field) continue;
    field.disabled = !enabled;
    if (field.tagName === 'SELECT') refreshCustomSelect(field);
  }
}

function updateInspectorUI(item) {
  if (!item) return;
  setInspectorFieldsEnabled(true);
  const badge = document.getElementById('inspector-type');
  if (badge) badge.textContent = item.type === 'scene' ? 'Document' : String(item.type ?? '');
  const status = document.getElementById('inspector-status');
  if (status) {
    status.value = Object.hasOwn(DOCUMENT_STATUS_ICONS, item.status) ? item.status : 'To Do';
    refreshCustomSelect(status);
  }
  const target = Number(item.targetWords);
  setFieldValueUnlessEqual('inspector-target-words', Number.isFinite(target) && target !== 0 ? String(target) : '');
  setFieldValueUnlessEqual('inspector-synopsis', typeof item.synopsis === 'string' ? item.synopsis : '');
  setFieldValueUnlessEqual('inspector-notes', typeof item.notes === 'string' ? item.notes : '');
}

function updateActiveStatus(value) {
  const item = getActiveItem();
  if (!item) return;
  changeItemStatus(item, value);
  announce(ITEMS_CHANGED, getBinderSearchText());
}

// The whole number of the field's leading digits (an optional sign first),
// 0 when it has none: "12.7" gives 12.
function readTargetWords(value) {
  const match = /^\s*([+-]?\d+)/.exec(String(value ?? ''));
  return match ? Number.parseInt(match[1], 10) : 0;
}

function updateActiveTargetWords(value) {
  const item = getActiveItem();
  if (!item) return;
  changeItemTargetWords(item, readTargetWords(value));
}

function updateActiveSynopsis(value) {
  const item = getActiveItem();
  if (!item) return;
  editItem(item, { synopsis: value });
  const card = document.querySelector(`[data-scene-synopsis="${CSS.escape(item.id)}"]`);
  if (card && card.value !== value) card.value = value;
}

function updateActiveNotes(value) {
  const item = getActiveItem();
  if (!item) return;
  editItem(item, { notes: value }, { storeNow: true });
}

// Binds the controls of the page's markup that this view owns.
export function bindItemFieldControls() {
  listen(ITEM_SELECTED, ({ item }) => {
    // Typing into the inspector of no item would be dropped.
    if (!item) setInspectorFieldsEnabled(false);
    else updateInspectorUI(item);
  });
  listen(WORKSPACE_EMPTIED, clearInspectorForEmptyBook);
  bindControls('#inspector-status', 'change', (event, element) => updateActiveStatus(element.value));
  bindControls('#inspector-target-words', 'input', (event, element) => updateActiveTargetWords(element.value));
  bindControls('#inspector-synopsis', 'input', (event, element) => updateActiveSynopsis(element.value));
  bindControls('#inspector-notes', 'input', (event, element) => updateActiveNotes(element.value));
}

function clearInspectorForEmptyBook() {
  const badge = document.getElementById('inspector-type');
  if (badge) badge.textContent = 'Book';
  const status = document.getElementById('inspector-status');
  if (status) {
    status.value = 'To Do';
    refreshCustomSelect(status);
  }
  for (const id of ['inspector-target-words', 'inspector-synopsis', 'inspector-notes']) {
    const field = document.getElementById(id);
    if (field) field.value = '';
  }
  setInspectorFieldsEnabled(false);
}
