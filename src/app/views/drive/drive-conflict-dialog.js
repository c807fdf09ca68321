// The Drive conflict dialog: which version of a book that changed both here
// and in Google Drive to keep.
import { quotedTitle } from '../../state/drive-state.js';
import { closeModalDialog, openModalDialog } from '../../ui/overlays.js';
import { setShownAsFlex } from '../../ui/ui-icons.js';

// "14 Dec 2026, 14:03", or that the time is unknown.
function changedAt(side) {
  const time = side && Number(side.modified_at);
  if (!time) return 'time of change unknown';
  return `changed ${new Date(time).toLocaleString(undefined, { dateStyle: 'medium', timeStyle: 'short' })}`;
}

function sizeOf(side) {
  const bytes = side && Number(side.size);
  if (!bytes) return 'size unknown';
  return bytes < 1024 ? `${bytes} bytes` : `${(bytes / 1024).toFixed(1)} KB`;
}

// Shows the conflict dialog above the loading overlay and answers "local" or
// "remote". It names each side's time of change and size. It has no close
// button, and Escape does not close it: the author has to choose. The focus
// starts on the dialog itself: each choice drops the other side's text, so
// Enter alone takes neither.
export function chooseGoogleDriveConflictVersion(conflict) {
  const modal = document.getElementById('drive-conflict-modal');
  const panel = document.getElementById('drive-conflict-panel');
  const message = document.getElementById('drive-conflict-message');
  const sides = document.getElementById('drive-conflict-sides');
  const local = document.getElementById('drive-conflict-local');
  const remote = document.getElementById('drive-conflict-remote');
  if (!modal || !panel || !message || !sides || !local || !remote) return Promise.reject(new Error('The conflict dialog is missing.'));
  const title = conflict && typeof conflict.title === 'string' ? conflict.title : '';
  message.textContent = `${quotedTitle(title)} changed both here and in Google Drive. The version you choose will replace the other copy.`;
  const rows = [['This device', conflict && conflict.local], ['Google Drive', conflict && conflict.remote]].map(([where, side]) => {
    const row = document.createElement('li');
    row.textContent = `${where}: ${changedAt(side)}, ${sizeOf(side)}`;
    return row;
  });
  sides.replaceChildren(...rows);
  return new Promise((resolve) => {
    const choose = (choice) => {
      local.removeEventListener('click', keepLocal);
      remote.removeEventListener('click', keepRemote);
      setShownAsFlex(modal, false);
      closeModalDialog(modal);
      resolve(choice);
    };
    const keepLocal = () => choose('local');
    const keepRemote = () => choose('remote');
    local.addEventListener('click', keepLocal);
    remote.addEventListener('click', keepRemote);
    setShownAsFlex(modal, true);
    openModalDialog(modal, { onCancel: () => {}, initialFocus: panel });
  });
}
