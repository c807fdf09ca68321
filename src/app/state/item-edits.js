// The author's edits of one item of the open book, from the editors, the
// inspector and the corkboard: each writes the item's fields, stamps it
// edited and has the book stored, at once or with the next autosave.
import { isPlainRecord, markDocumentEdited } from '../model/model.js';
import { rememberQuotedForm } from '../model/record-pieces.js';
import { announce, ITEM_EDITED, ITEM_RETITLED, ITEM_STATUS_CHANGED, ITEM_TARGET_CHANGED } from './page-events.js';
import { rememberDocumentWordCount } from './page-state.js';
import { saveStateToStorage, scheduleAutosave } from './saving.js';
import { noteKeyTyped } from './typing-pace.js';

// Writes `changes` into the item (a field set to undefined is removed).
// storeNow: the book is stored at once, not with the next autosave. by: the
// editor the content or title was edited in ('primary-editor',
// 'secondary-editor', 'corkboard'), announced so the others follow.
export function editItem(item, changes, { storeNow = false, by = null } = {}) {
  for (const [field, value] of Object.entries(changes)) {
    if (value === undefined) delete item[field];
    else item[field] = value;
  }
  markDocumentEdited(item);
  if (storeNow) saveStateToStorage();
  else scheduleAutosave();
  if (by) announce(ITEM_EDITED, { item, by });
}

// An item's new title, from the editor or card (`by`) it was typed in;
// stored with the next autosave unless storeNow.
export function retitleItem(item, title, { storeNow = false, by = null } = {}) {
  editItem(item, { title }, { storeNow, by });
  announce(ITEM_RETITLED, item);
}

// A document's status, stored at once.
export function changeItemStatus(item, status) {
  editItem(item, { status }, { storeNow: true });
  announce(ITEM_STATUS_CHANGED, item);
}

// A document's word target, stored at once.
export function changeItemTargetWords(item, targetWords) {
  editItem(item, { targetWords }, { storeNow: true });
  announce(ITEM_TARGET_CHANGED, item);
}

// Stamps an item whose body the author is typing in, and asks for the
// autosave; the body itself is stored a moment later (storeItemBody).
export function noteBodyTyped(item) {
  noteKeyTyped();
  markDocumentEdited(item);
  scheduleAutosave();
}

// Stores the markup of a body typed into the main editor, with its word
// count made from the editor's own nodes and, when given, the markup's
// quoted form in the book's record (JSON.stringify(html)) as pieces, the
// paragraphs' kept forms. The item was stamped edited, and the autosave
// asked for, as the author typed.
export function storeItemBody(item, html, words, quotedPieces) {
  item.content = html;
  if (quotedPieces !== undefined) rememberQuotedForm(item, 'content', html, quotedPieces);
  rememberDocumentWordCount(item, words);
  announce(ITEM_EDITED, { item, by: 'primary-editor' });
}

// Stores the formatting set on a whole body (undefined: none), with the
// body's edit that carries it.
export function storeBodyFormatting(item, formatting) {
  if (formatting === undefined) delete item.bodyFormatting;
  else item.bodyFormatting = formatting;
}

// Puts a folder's documents in the given order, its sub-folders keeping
// their places, and stores the book at once. A move is not an edit of the
// documents: none is stamped.
export function putFolderDocumentsInOrder(folder, documents) {
  let next = 0;
  folder.children = folder.children.map((child) => (isPlainRecord(child) && child.type === 'scene' ? documents[next++] : child));
  saveStateToStorage();
}
