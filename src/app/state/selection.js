// Which item of the open book is selected, and which main view is shown. Selecting an item, or emptying the
// workspace of a book that has none, is announced: the binder, the editor,
// the inspector and the corkboard each show it in their own part.
import { announce, ITEM_SELECTED, WORKSPACE_EMPTIED } from './page-events.js';
import { findItemById, setActiveItemId, setActiveView } from './page-state.js';

// refreshCorkboard: whether a corkboard on screen is drawn again.
export function selectItem(id, { refreshCorkboard = true } = {}) {
  setActiveItemId(id);
  announce(ITEM_SELECTED, { id, item: findItemById(id), refreshCorkboard });
}

export function clearEmptyBookWorkspace({ refreshCorkboard = false } = {}) {
  setActiveItemId(null);
  announce(WORKSPACE_EMPTIED, { refreshCorkboard });
}

// Notes the main view shown: home, settings, editor or corkboard.
export function noteMainViewShown(view) {
  setActiveView(view);
}
