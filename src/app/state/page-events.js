// What the state layer announces to the views: a change that several views
// show (the selected item, the open book, the library, a saved book, the
// Drive state) is announced once, and each view that shows it redraws its own
// part. Listeners run at once, in the order they were added.
//
// The catalogue below is every event of the page, with what its listeners
// receive. `announce` and `listen` take only these names; the test command
// refuses a call that names an event any other way.

// The selected item changed: { id, item, refreshCorkboard } (item is null when
// no item has the id; refreshCorkboard: whether a corkboard on screen is drawn again).
export const ITEM_SELECTED = 'item-selected';
// The open book has no item to select: { refreshCorkboard }.
export const WORKSPACE_EMPTIED = 'workspace-emptied';
// The open book's items changed (added, moved, renamed, deleted):
// the binder's search text to draw the tree with (none: every item).
export const ITEMS_CHANGED = 'items-changed';
// An item's content or title was edited in one editor: { item, by }, by being
// 'primary-editor', 'secondary-editor' or 'corkboard'.
export const ITEM_EDITED = 'item-edited';
// An item's title changed (typed in an editor's title or on a card): the
// item. Only what shows that title changes; the book's rows stay as they are
// unless a filter on titles is shown.
export const ITEM_RETITLED = 'item-retitled';
// A document's status changed: the item.
export const ITEM_STATUS_CHANGED = 'item-status-changed';
// A document's word target changed: the item.
export const ITEM_TARGET_CHANGED = 'item-target-changed';
// The binder's tree was changed from the binder (drop, rename, add, delete): nothing.
export const BINDER_EDITED = 'binder-edited';
// The binder's tree was drawn again: nothing.
export const BINDER_DRAWN = 'binder-drawn';
// The corkboard's order of cards was changed: nothing.
export const CORKBOARD_REORDERED = 'corkboard-reordered';
// The main editor was given another document or emptied: nothing.
export const PRIMARY_EDITOR_REPLACED = 'primary-editor-replaced';
// The author edited the main editor: the editor element.
export const PRIMARY_EDITOR_EDITED = 'primary-editor-edited';
// A main view is asked for: 'editor' or 'corkboard'.
export const MAIN_VIEW_REQUESTED = 'main-view-requested';
// The main view is about to change (to home, settings or another view): nothing.
export const MAIN_VIEW_CHANGING = 'main-view-changing';
// The library's home screen is asked for: nothing.
export const HOME_REQUESTED = 'home-requested';
// The settings screen is asked for: the category to show (none: the first).
export const SETTINGS_REQUESTED = 'settings-requested';
// The library's books changed (added, copied, deleted, renamed, synced): nothing.
export const LIBRARY_CHANGED = 'library-changed';
// What the library tells about stored files changed (files left out, a
// book's version kept from another program): nothing.
export const LIBRARY_NOTICES_CHANGED = 'library-notices-changed';
// A card of the library was drawn: { book, title, actions }, actions being the
// card's element that holds its buttons.
export const LIBRARY_CARD_DRAWN = 'library-card-drawn';
// The open book's title changed: nothing.
export const BOOK_TITLE_CHANGED = 'book-title-changed';
// A save of a book ended: { bookId, saved } (bookId null when no book was open).
export const BOOK_WRITTEN = 'book-written';
// The Drive state changed: a message to show (none: the state's own).
export const DRIVE_CHANGED = 'drive-changed';
// A manual Drive synchronisation started: nothing.
export const DRIVE_SYNC_STARTED = 'drive-sync-started';
// A Drive synchronisation failed: the error.
export const DRIVE_SYNC_FAILED = 'drive-sync-failed';
// The page is being hidden (the window closes or is hidden): nothing.
export const PAGE_HIDDEN = 'page-hidden';
// The stored theme was restored: the theme's name.
export const THEME_RESTORED = 'theme-restored';
// The stored typography was restored: nothing.
export const TYPOGRAPHY_RESTORED = 'typography-restored';

const PAGE_EVENT_NAMES = new Set([
  ITEM_SELECTED, WORKSPACE_EMPTIED, ITEMS_CHANGED, ITEM_EDITED, ITEM_RETITLED, ITEM_STATUS_CHANGED, ITEM_TARGET_CHANGED,
  BINDER_EDITED, BINDER_DRAWN, CORKBOARD_REORDERED, PRIMARY_EDITOR_REPLACED, PRIMARY_EDITOR_EDITED,
  MAIN_VIEW_REQUESTED, MAIN_VIEW_CHANGING, HOME_REQUESTED, SETTINGS_REQUESTED, LIBRARY_CHANGED, LIBRARY_NOTICES_CHANGED,
  LIBRARY_CARD_DRAWN, BOOK_TITLE_CHANGED, BOOK_WRITTEN, DRIVE_CHANGED,
  DRIVE_SYNC_STARTED, DRIVE_SYNC_FAILED, PAGE_HIDDEN, THEME_RESTORED, TYPOGRAPHY_RESTORED,
]);

const listeners = new Map();

function checkPageEvent(event) {
  if (!PAGE_EVENT_NAMES.has(event)) throw new TypeError(`"${event}" is not an event of the page`);
}

// Calls listener(detail) at every announcement of the event.
export function listen(event, listener) {
  checkPageEvent(event);
  if (!listeners.has(event)) listeners.set(event, []);
  listeners.get(event).push(listener);
}

export function announce(event, detail) {
  checkPageEvent(event);
  for (const listener of listeners.get(event) ?? []) listener(detail);
}
