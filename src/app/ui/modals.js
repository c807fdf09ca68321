// The page's modals shown as modal dialogs, and the delete dialog that the
// library (a book) and the binder (an item) both ask with.
import { findItemById } from '../state/page-state.js';
import { closeModalDialog, openModalDialog } from './overlays.js';
import { initializeLucide } from './ui-icons.js';

// What the delete modal will delete: a book or a binder item, never both.
export let pendingBookId = null;
export let pendingDeletionId = null;

// Shows or hides one of the page's modals as a modal dialog (overlays.js):
// the page behind it is inert while it is shown, and Escape runs onCancel.
export function setModalShown(id, shown, onCancel = null) {
  const modal = document.getElementById(id);
  if (!modal) return;
  modal.classList.toggle('hidden', !shown);
  modal.classList.toggle('flex', shown);
  if (shown) openModalDialog(modal, { onCancel });
  else closeModalDialog(modal);
}

function showDeleteModal(heading, name) {
  const title = document.getElementById('delete-modal-title');
  if (title) title.textContent = heading;
  const nameElement = document.getElementById('delete-item-name');
  if (nameElement) nameElement.textContent = `\u201c${name}\u201d`;
  setModalShown('delete-modal', true, closeDeleteModal);
  initializeLucide();
}

export function closeDeleteModal() {
  pendingBookId = null;
  pendingDeletionId = null;
  setModalShown('delete-modal', false);
}

// Asks, in the delete modal, whether to delete a book (shown by its name).
export function askToDeleteBook(id, name) {
  pendingBookId = id;
  pendingDeletionId = null;
  showDeleteModal('Delete book?', name);
}

// Asks, in the delete modal, whether to delete a binder item.
export function askToDeleteItem(id) {
  const item = findItemById(id);
  if (!item) return;
  pendingBookId = null;
  pendingDeletionId = id;
  showDeleteModal('Delete item?', String(item.title ?? ''));
}
