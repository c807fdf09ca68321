'use strict';
// Google Drive state on the page: the Drive controls and the automatic sync
// that follows a successful save.

let googleDriveAutoSyncTimer = null;

// Refreshes the Drive controls with an optional status message; the page
// has no Drive controls yet, so there is nothing to refresh.
function updateGoogleDriveUI(message = '') {
  void message;
}

function cancelAutomaticGoogleDriveBookSync() {
  if (googleDriveAutoSyncTimer !== null) {
    clearTimeout(googleDriveAutoSyncTimer);
    googleDriveAutoSyncTimer = null;
  }
}

// Called after every successful save. There is one pending automatic sync
// for the whole page, and every save replaces it; this build has no Drive
// sync to start, so a save only cancels the pending one.
function queueAutomaticGoogleDriveBookSync(bookId) {
  void bookId;
  cancelAutomaticGoogleDriveBookSync();
}
