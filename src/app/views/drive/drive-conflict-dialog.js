// The Drive conflict dialog: which version of a book that changed both here
// and in Google Drive to keep.
import { quotedTitle } from '../../state/drive-state.js';
import { closeModalDialog, openModalDialog } from '../../ui/overlays.js';
import { setShownAsFlex } from '../../ui/ui-icons.js';

// Shows the conflict dialog above the loading overlay and answers "local" or
// "remote". It has no close button, and Escape does not close it: the
// author has to choose.
export function chooseGoogleDriveConflictVersion(title) {
  const modal = document.getElementById('drive-conflict-modal');
  const message = document.getElementById('drive-conflict-message');
  const local = document.getElementById('drive-conflict-local');
  const remote = document.getElementById('drive-conflict-remote');
  if (!modal || !message || !local || !remote) return Promise.reject(new Error('The conflict dialog is missing.'));
  message.textContent = `${quotedTitle(title)} changed both here and in Google Drive. The version you choose will replace the other copy.`;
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
    openModalDialog(modal, { onCancel: () => {}, initialFocus: local });
  });
}
