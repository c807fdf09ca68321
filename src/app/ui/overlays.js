// What opens over the page: lists and menus, which close on any press or
// click outside them, and modal dialogs, which make the page behind them
// inert, take the focus and give it back, and are cancelled by Escape. An
// open one carries data-overlay-open, and the body the class
// has-open-overlay while any is open; the style sheet then hides every
// tooltip outside it. (A rule on body:has([data-overlay-open]) would make
// the engine restyle every tooltip of the page on each change to the page.)

// { isOpen(), contains(element), close() } of every list and menu.
const registeredPopups = [];
// Open modal dialogs, the newest last: { dialog, onCancel, returnFocus, madeInert }.
const modalDialogStack = [];

const FOCUSABLE_SELECTOR = [
  'a[href]', 'button:not([disabled])', 'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])', 'textarea:not([disabled])', '[contenteditable="true"]', '[tabindex]:not([tabindex="-1"])'
].join(', ');

function eventElement(event) {
  const target = event.target;
  if (target instanceof Element) return target;
  return target && target.parentElement ? target.parentElement : null;
}

// The overlays marked open and not closed since.
const openOverlays = new Set();

// Marks an element as an open overlay (or no longer one) for the tooltip rule.
export function markOverlayOpen(element, open) {
  if (!element) return;
  if (open) {
    element.setAttribute('data-overlay-open', '');
    openOverlays.add(element);
  } else {
    element.removeAttribute('data-overlay-open');
    openOverlays.delete(element);
  }
  document.body.classList.toggle('has-open-overlay', openOverlays.size > 0);
}

// ---- Lists and menus ------------------------------------------------------

// Registers a list or menu: it closes on any press or click outside it and
// on Escape. The listeners run in the capture phase, before any handler on
// the way to the target can stop the event.
export function registerPopup(popup) {
  registeredPopups.push(popup);
}

function closePopupsOutside(event) {
  const element = eventElement(event);
  for (const popup of registeredPopups) {
    if (popup.isOpen() && !(element && popup.contains(element))) popup.close();
  }
}

// Closes every open list and menu; answers whether one was open.
function closeOpenPopups() {
  let closed = false;
  for (const popup of registeredPopups) {
    if (!popup.isOpen()) continue;
    popup.close();
    closed = true;
  }
  return closed;
}

// ---- Modal dialogs --------------------------------------------------------

export function isShown(element) {
  return element.getClientRects().length > 0;
}

function getDialogFocusables(dialog) {
  return [...dialog.querySelectorAll(FOCUSABLE_SELECTOR)].filter((element) => !element.closest('[inert]') && isShown(element));
}

// Makes inert everything beside the path from the body to the dialog;
// answers the elements it changed, so that closing gives back exactly those.
function makeBackgroundInert(dialog) {
  const changed = [];
  for (let node = dialog; node && node !== document.body && node.parentElement; node = node.parentElement) {
    for (const sibling of node.parentElement.children) {
      if (sibling === node || sibling.inert || sibling.tagName === 'SCRIPT') continue;
      sibling.inert = true;
      changed.push(sibling);
    }
  }
  return changed;
}

function findModalDialogEntry(dialog) {
  return modalDialogStack.find((entry) => entry.dialog === dialog) || null;
}

// Opens a shown element as a modal dialog. The focus moves to initialFocus,
// else to the dialog's first control; onCancel runs on Escape (by default
// the dialog just closes).
export function openModalDialog(dialog, { onCancel = null, initialFocus = null } = {}) {
  if (!dialog) return;
  const open = findModalDialogEntry(dialog);
  if (open) {
    if (onCancel) open.onCancel = onCancel;
    return;
  }
  const active = document.activeElement;
  modalDialogStack.push({
    dialog,
    onCancel,
    returnFocus: active && active !== document.body && !dialog.contains(active) ? active : null,
    madeInert: makeBackgroundInert(dialog)
  });
  markOverlayOpen(dialog, true);
  const target = initialFocus || getDialogFocusables(dialog)[0];
  if (target) target.focus();
  else {
    if (!dialog.hasAttribute('tabindex')) dialog.setAttribute('tabindex', '-1');
    dialog.focus();
  }
}

// Closes a modal dialog: what it made inert comes back and the focus
// returns where it was, when that is still on the page and usable.
export function closeModalDialog(dialog) {
  const entry = findModalDialogEntry(dialog);
  if (!entry) return;
  modalDialogStack.splice(modalDialogStack.indexOf(entry), 1);
  entry.madeInert.forEach((element) => { element.inert = false; });
  markOverlayOpen(dialog, false);
  const back = entry.returnFocus;
  if (back && back.isConnected && !back.closest('[inert]') && isShown(back)) back.focus({ preventScroll: true });
  else if (dialog.contains(document.activeElement)) document.activeElement.blur();
}

function cancelTopModalDialog() {
  const top = modalDialogStack.at(-1);
  if (!top) return false;
  if (typeof top.onCancel === 'function') top.onCancel();
  else closeModalDialog(top.dialog);
  return true;
}

// Tab and Shift+Tab go round the dialog's own controls.
function keepFocusInDialog(event, dialog) {
  const focusables = getDialogFocusables(dialog);
  if (focusables.length === 0) {
    event.preventDefault();
    dialog.focus();
    return;
  }
  const first = focusables[0];
  const last = focusables[focusables.length - 1];
  const active = document.activeElement;
  const outside = !dialog.contains(active);
  if (event.shiftKey && (outside || active === first)) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && (outside || active === last)) {
    event.preventDefault();
    first.focus();
  }
}

function handleOverlayKeys(event) {
  if (event.isComposing) return;
  if (event.key === 'Escape') {
    // The innermost thing closes first: an open list before its dialog.
    if (closeOpenPopups() || cancelTopModalDialog()) {
      event.preventDefault();
      event.stopPropagation();
    }
    return;
  }
  const top = modalDialogStack.at(-1);
  if (event.key === 'Tab' && top && !event.ctrlKey && !event.altKey && !event.metaKey) keepFocusInDialog(event, top.dialog);
}

function installOverlayListeners() {
  document.addEventListener('pointerdown', closePopupsOutside, true);
  document.addEventListener('click', closePopupsOutside, true);
  document.addEventListener('keydown', handleOverlayKeys, true);
}

if (typeof document !== 'undefined') installOverlayListeners();
