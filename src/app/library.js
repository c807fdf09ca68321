'use strict';
// The library view (the page's home) and the book title display.

let activeView = 'home';

const MAIN_VIEW_IDS = Object.freeze(['view-home', 'view-settings', 'view-editor', 'view-corkboard']);

function showOnlyView(viewId) {
  for (const id of MAIN_VIEW_IDS) {
    const view = document.getElementById(id);
    if (view) view.classList.toggle('hidden', id !== viewId);
  }
}

function goHome() {
  activeView = 'home';
  document.body.classList.remove('settings-page');
  document.body.classList.add('home-page');
  showOnlyView('view-home');
  setHomeButtonState(true);
  renderBookLibrary();
  const search = document.getElementById('home-search');
  if (search) search.focus();
}

function setHomeButtonState(isActive) {
  const button = document.getElementById('btn-home');
  if (!button) return;
  button.setAttribute('aria-pressed', isActive ? 'true' : 'false');
  for (const name of ['bg-indigo-50', 'text-indigo-600', 'dark:bg-indigo-950', 'dark:text-indigo-400']) {
    button.classList.toggle(name, isActive);
  }
}

function formatEditedTime(time, now = Date.now()) {
  if (!time) return 'No edits yet';
  const minutes = Math.max(0, Math.floor((now - time) / 60000));
  if (minutes === 0) return 'Edited just now';
  if (minutes < 60) return `Edited ${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `Edited ${hours}h ago`;
  return `Edited ${new Date(time).toLocaleDateString()}`;
}

function getVisibleLibraryBooks(query) {
  if (!storageConfigured) return [];
  return books
    .map((book, index) => ({ book, index }))
    .sort((a, b) => ((Number(b.book.modifiedAt) || 0) - (Number(a.book.modifiedAt) || 0)) || a.index - b.index)
    .map(({ book }) => book)
    .filter((book) => getBookTitle(book).toLowerCase().includes(query));
}

function getLibraryEmptyMessage() {
  if (libraryRecoveryError) return libraryRecoveryError;
  return storageConfigured ? 'No books match your search.' : 'Your encrypted library is being prepared. Please try again.';
}

function createLibraryMessage(text) {
  const box = document.createElement('div');
  box.className = 'col-span-full rounded-xl border border-dashed border-gray-300 p-8 text-center text-sm text-gray-500 dark:border-zinc-700 dark:text-zinc-400';
  box.textContent = text;
  return box;
}

function createBookCard(book) {
  const card = document.createElement('article');
  card.className = 'book-card flex flex-col rounded-xl border border-gray-200 bg-white p-4 dark:border-zinc-800 dark:bg-zinc-900';
  card.dataset.bookId = book.id;
  const title = document.createElement('h4');
  title.className = 'book-card-title truncate font-semibold text-gray-900 dark:text-zinc-100';
  title.textContent = getBookTitle(book) || UNTITLED_BOOK_TITLE;
  const documentCount = getSceneItems(book.manuscript && book.manuscript.items).length;
  const meta = document.createElement('p');
  meta.className = 'book-card-meta mt-1 text-xs text-gray-500 dark:text-zinc-400';
  meta.textContent = `${documentCount} ${documentCount === 1 ? 'document' : 'documents'} · ${formatEditedTime(book.modifiedAt)}`;
  card.append(title, meta);
  return card;
}

function renderBookLibrary() {
  const grid = document.getElementById('book-library-grid');
  if (!grid) return;
  const search = document.getElementById('home-search');
  const query = search ? search.value.trim().toLowerCase() : '';
  const visible = getVisibleLibraryBooks(query);
  grid.replaceChildren();
  const count = document.getElementById('book-library-count');
  if (count) count.textContent = `${visible.length} ${visible.length === 1 ? 'book' : 'books'}`;
  if (visible.length === 0) {
    grid.appendChild(createLibraryMessage(getLibraryEmptyMessage()));
    return;
  }
  visible.forEach((book) => grid.appendChild(createBookCard(book)));
  initializeLucide();
}

function updateBookTitleUI() {
  const title = manuscriptData.title || (activeBookId ? UNTITLED_BOOK_TITLE : 'No book open');
  for (const id of ['project-title', 'binder-book-title']) {
    const element = document.getElementById(id);
    if (!element) continue;
    element.textContent = title;
    enableTruncationTooltip(element, title);
  }
  const rename = document.getElementById('binder-book-rename');
  if (rename) {
    rename.disabled = !activeBookId;
    rename.classList.toggle('opacity-50', !activeBookId);
    rename.classList.toggle('cursor-not-allowed', !activeBookId);
  }
}

// The editor's state for a book without documents: nothing selected and an
// empty title and body.
function clearEmptyBookWorkspace() {
  activeItemId = null;
  const title = document.getElementById('primary-title-input');
  if (title) title.value = '';
  const editor = document.getElementById('primary-editor');
  if (editor) editor.replaceChildren();
}
