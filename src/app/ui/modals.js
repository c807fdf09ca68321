// The page's modals shown as modal dialogs, and the delete dialog that the
// library (a book) and the binder (an item) both ask with.
import { findItemById, setPendingBookId, setPendingDeletionId } from '../state/page-state.js';
import { closeModalDialog, openModalDialog } from './overlays.js';
import { initializeLucide } from './ui-icons.js';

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

export function showDeleteModal(heading, name) {
  const title = document.getElementById('delete-modal-title');
  if (title) title.textContent = heading;
  const nameElement = document.getElementById('delete-item-name');
  if (nameElement) nameElement.textContent = `\u201c${name}\u201d`;
  setModalShown('delete-modal', true, closeDeleteModal);
  initializeLucide();
}

export function closeDeleteModal() {
  setPendingBookId(null);
  setPendingDeletionId(null);
  setModalShown('delete-modal', false);
}

export function deleteItem(id) {
  const item = findItemById(id);
  if (!item) return;
  setPendingBookId(null);
  setPendingDeletionId(id);
  showDeleteModal('Delete item?', String(item.title ?? ''));
}
