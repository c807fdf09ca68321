// Google Drive's state on the page: the connection, its account, the books
// kept off Drive, the automatic sync's switch, its last message and the books
// whose automatic sync found a conflict.
import { findBook, storageConfigured } from './page-state.js';

export let googleDriveConnected = false;
// False in a build whose Google client is the placeholder: sign-in cannot work.
export let googleSignInConfigured = true;
export let googleDriveAccountEmail = '';
export let googleDriveExcludedBookIds = new Set();
export let googleDriveAutoSyncEnabled = false;
export let googleDriveReconnectRequired = false;
export let googleDriveAutoSyncStatusMessage = '';
// The Sync panel's last message: it stays until another replaces it.
export let googleDriveStatusMessage = '';
// Books whose automatic sync found a conflict; kept only in memory.
export const googleDriveAutoSyncBlockedBookIds = new Set();

// Notes what changed of the Drive state: any of signInConfigured, connected,
// accountEmail, excludedBookIds (a Set), autoSyncEnabled, reconnectRequired
// and autoSyncStatusMessage. The Drive screens draw it when drive-changed is
// announced.
export function noteGoogleDriveState(changes) {
  if ('signInConfigured' in changes) googleSignInConfigured = changes.signInConfigured;
  if ('connected' in changes) googleDriveConnected = changes.connected;
  if ('accountEmail' in changes) googleDriveAccountEmail = changes.accountEmail;
  if ('excludedBookIds' in changes) googleDriveExcludedBookIds = changes.excludedBookIds;
  if ('autoSyncEnabled' in changes) googleDriveAutoSyncEnabled = changes.autoSyncEnabled;
  if ('reconnectRequired' in changes) googleDriveReconnectRequired = changes.reconnectRequired;
  if ('autoSyncStatusMessage' in changes) googleDriveAutoSyncStatusMessage = changes.autoSyncStatusMessage;
  if ('statusMessage' in changes) googleDriveStatusMessage = changes.statusMessage;
}

// "HTTP 403", anything (line breaks included), then the scope complaint.
const GOOGLE_DRIVE_MISSING_SCOPE_PATTERN = /HTTP 403[\s\S]*insufficient authentication scopes/i;

export function quotedTitle(title) {
  return `\u201c${title}\u201d`;
}

// The title of a book in `books` for a Drive message, or the fallback.
export function googleDriveBookTitle(bookId, fallback) {
  const book = findBook(bookId);
  return book && typeof book.title === 'string' && book.title ? book.title : fallback;
}

export function isGoogleDriveSyncOff() {
  return !googleDriveConnected || !storageConfigured;
}

// The text of a failure as the author sees it: a host error is its text, an
// error raised by the page reads "Error: " and its message.
export function googleDriveErrorText(error) {
  return typeof error === 'string' ? error : String(error);
}

export function isGoogleDriveMissingScopeError(text) {
  return GOOGLE_DRIVE_MISSING_SCOPE_PATTERN.test(text);
}
