// The binder's add menu: the button beside "Add document" opens it; any
// press or click outside it and Escape close it.
import { markOverlayOpen, registerPopup } from '../../ui/overlays.js';
import { initializeLucide } from '../../ui/ui-icons.js';

export function initializeBinderAddMenu() {
  const toggle = document.getElementById('binder-add-menu-toggle');
  if (!toggle || toggle.dataset.initialized === 'true') return;
  toggle.dataset.initialized = 'true';
  toggle.addEventListener('click', (event) => {
    event.preventDefault();
    event.stopPropagation();
    toggleBinderAddMenu();
  });
  // The menu closes on any press or click outside it and on Escape (overlays.js).
  registerPopup({
    isOpen: isBinderAddMenuOpen,
    contains: (element) => Boolean(element.closest('#binder-add-menu-control')),
    close: closeBinderAddMenu
  });
}

export function toggleBinderAddMenu() {
  const menu = document.getElementById('binder-add-menu');
  const toggle = document.getElementById('binder-add-menu-toggle');
  if (!menu || !toggle) return;
  const opening = menu.classList.contains('hidden');
  menu.classList.toggle('hidden', !opening);
  markOverlayOpen(menu, opening);
  toggle.setAttribute('aria-expanded', opening ? 'true' : 'false');
  if (opening) initializeLucide();
}

export function isBinderAddMenuOpen() {
  const menu = document.getElementById('binder-add-menu');
  return Boolean(menu) && !menu.classList.contains('hidden');
}

export function closeBinderAddMenu() {
  const menu = document.getElementById('binder-add-menu');
  const toggle = document.getElementById('binder-add-menu-toggle');
  if (menu) menu.classList.add('hidden');
  markOverlayOpen(menu, false);
  if (toggle) toggle.setAttribute('aria-expanded', 'false');
}
