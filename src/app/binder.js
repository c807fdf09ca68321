'use strict';
// The binder: the open book's manuscript tree, its add menu and its word total.

// Rebuilds both trees of the open manuscript.
function renderBinderTree(filterQuery = '') {
  for (const id of ['binder-tree', 'binder-reference-tree']) {
    const container = document.getElementById(id);
    if (container) container.replaceChildren();
  }
  initializeLucide();
}

function createDocumentStatusIcon(status, accessible = false) {
  const shown = Object.hasOwn(DOCUMENT_STATUS_ICONS, status) ? status : 'To Do';
  const wrapper = document.createElement('span');
  wrapper.className = 'document-status-icon';
  const icon = document.createElement('i');
  icon.setAttribute('data-lucide', DOCUMENT_STATUS_ICONS[shown]);
  wrapper.appendChild(icon);
  if (accessible) {
    wrapper.setAttribute('role', 'img');
    wrapper.setAttribute('aria-label', `Status: ${shown}`);
    wrapper.setAttribute('title', `Status: ${shown}`);
  } else {
    wrapper.setAttribute('aria-hidden', 'true');
  }
  return wrapper;
}

function initializeBinderAddMenu() {
  const toggle = document.getElementById('binder-add-menu-toggle');
  if (!toggle || toggle.dataset.initialized === 'true') return;
  toggle.dataset.initialized = 'true';
  toggle.addEventListener('click', (event) => {
    event.preventDefault();
    event.stopPropagation();
    toggleBinderAddMenu();
  });
}

function toggleBinderAddMenu() {
  const menu = document.getElementById('binder-add-menu');
  const toggle = document.getElementById('binder-add-menu-toggle');
  if (!menu || !toggle) return;
  const opening = menu.classList.contains('hidden');
  menu.classList.toggle('hidden', !opening);
  toggle.setAttribute('aria-expanded', opening ? 'true' : 'false');
  if (opening) initializeLucide();
}

function closeBinderAddMenu() {
  const menu = document.getElementById('binder-add-menu');
  const toggle = document.getElementById('binder-add-menu-toggle');
  if (menu) menu.classList.add('hidden');
  if (toggle) toggle.setAttribute('aria-expanded', 'false');
}

// The words of every document with content in the open manuscript.
function calculateTotalWords() {
  const total = getSceneItems()
    .filter((item) => item.content)
    .reduce((sum, item) => sum + countWords(getDisplayedText(item.content)), 0);
  const element = document.getElementById('total-manuscript-words');
  if (element) element.textContent = `${total.toLocaleString()} words total`;
  return total;
}
