// Google Drive's state on the page: the connection, its account, the books
// kept off Drive, the automatic sync's switch, its last message and the books
// whose automatic sync found a conflict.

export let googleDriveConnected = false;
export let googleDriveAccountEmail = '';
export let googleDriveExcludedBookIds = new Set();
export let googleDriveAutoSyncEnabled = false;
export let googleDriveReconnectRequired = false;
export let googleDriveAutoSyncStatusMessage = '';
// Books whose automatic sync found a conflict; kept only in memory.
export const googleDriveAutoSyncBlockedBookIds = new Set();

export function setGoogleDriveAutoSyncStatusMessage(value) {
  googleDriveAutoSyncStatusMessage = value;
}

export function setGoogleDriveConnected(value) {
  googleDriveConnected = value;
}

export function setGoogleDriveReconnectRequired(value) {
  googleDriveReconnectRequired = value;
}

export function setGoogleDriveAccountEmail(value) {
  googleDriveAccountEmail = value;
}

export function setGoogleDriveExcludedBookIds(value) {
  googleDriveExcludedBookIds = value;
}

export function setGoogleDriveAutoSyncEnabled(value) {
  googleDriveAutoSyncEnabled = value;
}
