// The library view (the page's home): the book cards and their search, the
// new-book dialog, the book title display and rename, and the book delete
// dialog. What each does to the library is an action of state/library-actions.js.
import { UNTITLED_BOOK_TITLE, getBookTitle, isPlainRecord } from '../model/model.js';
import { getDisplayedText, shortenForDisplay } from '../model/text-content.js';
import { deleteItemById } from '../state/item-actions.js';
import { getLibraryNotices } from '../state/library-notices.js';
import { copyBook, createBook, deleteBook, openBook, renameOpenBook, whenLibraryRead } from '../state/library-actions.js';
import { announce, listen, BOOK_TITLE_CHANGED, BOOK_WRITTEN, HOME_REQUESTED, LIBRARY_CARD_DRAWN, LIBRARY_CHANGED, LIBRARY_NOTICES_CHANGED, MAIN_VIEW_CHANGING, SETTINGS_REQUESTED } from '../state/page-events.js';
import { activeBookId, activeView, books, findBook, getSceneItems, libraryOutline, libraryRecoveryError, manuscriptData, storageConfigured } from '../state/page-state.js';
import { findOpenBook } from '../state/saving.js';
import { noteMainViewShown } from '../state/selection.js';
import { bindControls } from '../ui/controls.js';
import { askToDeleteBook, closeDeleteModal, pendingBookId, pendingDeletionId, setModalShown } from '../ui/modals.js';
import { setHomeButtonState, showOnlyView } from '../ui/page-frame.js';
import { ICON_ACTION_CLASSES, createIconButton, enableTruncationTooltip, initializeLucide } from '../ui/ui-icons.js';

const LIBRARY_PREVIEW_LENGTH = 360;

export function goHome() {
  announce(MAIN_VIEW_CHANGING);
  noteMainViewShown('home');
  document.body.classList.remove('settings-page');
  document.body.classList.add('home-page');
  showOnlyView('view-home');
  setHomeButtonState(true);
  renderBookLibrary();
  const search = document.getElementById('home-search');
  if (search) search.focus();
}

// The date of an edit older than a day, as toLocaleDateString() writes it:
// one formatter for every card instead of one made for each.
let editedDateFormat = null;

// The edited time of a book card; '' for a stored time that is not a time
// (the card then shows none).
export function formatEditedTime(storedTime, now = Date.now()) {
  if (!storedTime) return 'No edits yet';
  const time = typeof storedTime === 'number' || (typeof storedTime === 'string' && storedTime.trim()) ? Number(storedTime) : NaN;
  if (Number.isNaN(new Date(time).getTime())) return '';
  const minutes = Math.max(0, Math.floor((now - time) / 60000));
  if (minutes === 0) return 'Edited just now';
  if (minutes < 60) return `Edited ${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `Edited ${hours}h ago`;
  editedDateFormat ??= new Intl.DateTimeFormat();
  return `Edited ${editedDateFormat.format(new Date(time))}`;
}

// The plain text of stored HTML (parsed inertly), white space collapsed.
export function getDocumentPreview(html = '') {
  return getDisplayedText(html).replace(/\s+/g, ' ').trim();
}

// Elements whose parse depends only on their own start and end tags: stored
// HTML made of these alone (properly nested, every element closed) parses the
// same from any top-level element on as it does within the whole text.
const PREVIEW_TAIL_ELEMENTS = new Set([
  'p', 'div', 'br', 'hr', 'b', 'strong', 'i', 'em', 'u', 's', 'strike', 'sub', 'sup', 'small', 'mark',
  'font', 'ul', 'ol', 'li', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'span', 'blockquote'
]);
const PREVIEW_VOID_ELEMENTS = new Set(['br', 'hr']);
// A start or end tag: its name, attributes with or without quoted values.
const PREVIEW_TAG = /<(\/?)([a-zA-Z][a-zA-Z0-9]*)((?:[ \t\n\f\r]+[^ \t\n\f\r"'<>\/=]+(?:[ \t\n\f\r]*=[ \t\n\f\r]*(?:"[^"]*"|'[^']*'|[^ \t\n\f\r"'=<>`]+))?)*)[ \t\n\f\r]*\/?>/y;
// Raw HTML taken from the end at first; each retry takes four times more.
const PREVIEW_TAIL_START = 4096;

// The offsets where the stored HTML's top-level elements start, or null when
// the HTML holds anything else (comments, other elements, a stray "<",
// elements left open or closed out of order): then only the whole text
// gives its displayed text for certain.
function getTopLevelElementStarts(html) {
  const starts = [];
  const open = [];
  for (let at = html.indexOf('<'); at !== -1; at = html.indexOf('<', PREVIEW_TAG.lastIndex)) {
    PREVIEW_TAG.lastIndex = at;
    const tag = PREVIEW_TAG.exec(html);
    if (!tag) return null;
    const name = tag[2].toLowerCase();
    if (!PREVIEW_TAIL_ELEMENTS.has(name)) return null;
    if (tag[1]) {
      if (open.pop() !== name) return null;
      continue;
    }
    if (open.length === 0) starts.push(at);
    if (!PREVIEW_VOID_ELEMENTS.has(name)) open.push(name);
  }
  return open.length === 0 ? starts : null;
}

// The end of a document's preview text: at least `length` + 1 characters
// from its end when it has that many, else all of it. Only a bounded tail
// of the HTML is parsed when it is plain enough to be cut at a top-level
// element; its text is then exactly the end of the whole text's.
function getDocumentPreviewEnd(html, length) {
  const starts = html.length > PREVIEW_TAIL_START ? getTopLevelElementStarts(html) : null;
  if (starts) {
    for (let budget = PREVIEW_TAIL_START; budget < html.length; budget *= 4) {
      let cut = 0;
      for (let index = starts.length - 1; index >= 0; index -= 1) {
        if (html.length - starts[index] >= budget) {
          cut = starts[index];
          break;
        }
      }
      if (cut === 0) break;
      const text = getDocumentPreview(html.slice(cut));
      if (text.length > length) return text;
    }
  }
  return getDocumentPreview(html);
}

// Previews already worked out, by document, while its content is the same.
const libraryPreviewCache = new WeakMap();

// The card's cover: the last document's title and the end of its text, cut
// at a word start when a space allows.
export function getLibraryLastPagePreview(manuscript) {
  const last = getSceneItems((manuscript && manuscript.items) || []).at(-1);
  if (!last) return { title: 'Last page', content: 'No writing yet.' };
  const content = typeof last.content === 'string' ? last.content : String(last.content || '');
  const cached = libraryPreviewCache.get(last);
  let preview;
  if (cached && cached.content === content) {
    preview = cached.preview;
  } else {
    const text = getDocumentPreviewEnd(content, LIBRARY_PREVIEW_LENGTH);
    preview = text;
    if (text.length > LIBRARY_PREVIEW_LENGTH) {
      const start = text.length - LIBRARY_PREVIEW_LENGTH;
      const space = text.indexOf(' ', start);
      preview = `…${space === -1 ? text.slice(start) : text.slice(space + 1)}`;
    }
    libraryPreviewCache.set(last, { content, preview });
  }
  return {
    title: shortenForDisplay((typeof last.title === 'string' && last.title) || 'Untitled document'),
    content: preview || 'No writing on this page yet.'
  };
}

function countLabel(count, singular, plural) {
  return `${count} ${count === 1 ? singular : plural}`;
}

// The library's books, newest first (equal times in library order): in
// outline while their whole texts are read at start-up.
function getLibraryBooksInOrder() {
  if (!storageConfigured) return [];
  return (libraryOutline ?? books)
    .filter(isPlainRecord)
    .map((book, index) => ({ book, index }))
    .sort((a, b) => ((Number(b.book.modifiedAt) || 0) - (Number(a.book.modifiedAt) || 0)) || a.index - b.index)
    .map(({ book }) => book);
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

function createTextElement(tag, className, text) {
  const element = document.createElement(tag);
  element.className = className;
  element.textContent = text;
  return element;
}

function createBookCover(manuscript) {
  const preview = getLibraryLastPagePreview(manuscript);
  const cover = document.createElement('div');
  cover.className = 'book-card-cover h-44 overflow-hidden rounded-lg border border-gray-200 bg-cork-50 p-4 dark:border-zinc-700 dark:bg-zinc-800';
  cover.append(
    createTextElement('p', 'text-[10px] font-semibold uppercase tracking-widest text-gray-400 dark:text-zinc-500', 'Last page'),
    createTextElement('p', 'book-card-preview-title mt-2 truncate font-serif text-sm font-semibold text-gray-800 dark:text-zinc-200', preview.title),
    createTextElement('p', 'book-card-preview-content mt-1 line-clamp-4 font-serif text-xs leading-relaxed text-gray-600 dark:text-zinc-400', preview.content)
  );
  return cover;
}

function createBookCard(book) {
  const title = shortenForDisplay(getBookTitle(book) || UNTITLED_BOOK_TITLE);
  const manuscript = isPlainRecord(book.manuscript) ? book.manuscript : null;
  const card = document.createElement('article');
  card.className = 'book-card flex flex-col rounded-xl border border-gray-200 bg-white p-3 transition hover:shadow-md dark:border-zinc-800 dark:bg-zinc-900';
  card.dataset.bookId = book.id;

  const open = document.createElement('button');
  open.type = 'button';
  open.className = 'book-card-open block w-full rounded-lg text-left focus-visible:outline focus-visible:outline-2 focus-visible:outline-indigo-500';
  open.setAttribute('aria-label', `Open ${title}`);
  open.addEventListener('click', () => openBook(book.id));
  const documentCount = getSceneItems((manuscript && manuscript.items) || []).length;
  const details = document.createElement('div');
  details.className = 'px-1 pt-3';
  details.append(
    createTextElement('h4', 'book-card-title truncate font-semibold text-gray-900 dark:text-zinc-100', title),
    createTextElement('p', 'book-card-meta mt-1 text-xs text-gray-500 dark:text-zinc-400',
      [countLabel(documentCount, 'document', 'documents'), formatEditedTime(book.modifiedAt)].filter(Boolean).join(' · '))
  );
  open.append(createBookCover(manuscript), details);

  const actions = document.createElement('div');
  actions.className = 'book-card-actions mt-3 flex items-center justify-between border-t border-gray-100 pt-2 dark:border-zinc-800';
  const left = document.createElement('div');
  left.className = 'book-card-actions-start flex items-center gap-1';
  left.append(
    createIconButton('copy', `Copy ${title}`, ICON_ACTION_CLASSES, () => copyBook(book.id), 'Copy')
  );
  // Other views add their own buttons to the card.
  announce(LIBRARY_CARD_DRAWN, { book, title, actions: left });
  actions.append(
    left,
    createIconButton('trash-2', `Delete ${title}`,
      'rounded-md p-1.5 text-gray-500 hover:bg-rose-50 hover:text-rose-600 dark:text-zinc-400 dark:hover:bg-rose-950 dark:hover:text-rose-400',
      () => deleteBookFromLibrary(book.id), 'Delete')
  );
  card.append(open, actions);
  return card;
}

// The books of the last render, newest first; every card drawn with its
// book, in the same order; and the grid's message for a search that matches
// none: the search shows and hides these instead of drawing them again.
let libraryBooks = [];
let libraryCards = [];
let libraryMessage = null;
// Counts the renders, so that cards left to draw after a frame are not added
// to a later render's grid.
let libraryRenders = 0;

// How many cards the first look at the library draws: as many as the
// window's height holds rows of the widest grid (three columns), counting
// every partly shown row.
const GRID_COLUMNS = 3;
const CARD_ROW_HEIGHT = 280;
function countCardsInView() {
  return GRID_COLUMNS * Math.max(1, Math.ceil(window.innerHeight / CARD_ROW_HEIGHT));
}

export function renderBookLibrary() {
  const grid = document.getElementById('book-library-grid');
  if (!grid) return;
  const render = ++libraryRenders;
  libraryBooks = getLibraryBooksInOrder();
  // The library in outline is the start-up's first look: the cards a window
  // shows are drawn first, the others once that frame is drawn and what
  // waited for it has run.
  const first = libraryOutline ? Math.min(libraryBooks.length, countCardsInView()) : libraryBooks.length;
  libraryCards = libraryBooks.slice(0, first).map((book) => ({ book, card: createBookCard(book) }));
  libraryMessage = createLibraryMessage('');
  // Every card is drawn once in place, so that its icons and tooltips are
  // ready when a search shows it.
  grid.replaceChildren(...libraryCards.map(({ card }) => card), libraryMessage);
  initializeLucide();
  filterBookLibrary();
  renderLibraryNotices();
  if (first < libraryBooks.length) {
    requestAnimationFrame(() => setTimeout(() => setTimeout(() => {
      if (render !== libraryRenders) return;
      const rest = libraryBooks.slice(first).map((book) => ({ book, card: createBookCard(book) }));
      libraryCards.push(...rest);
      libraryMessage.before(...rest.map(({ card }) => card));
      initializeLucide();
      filterBookLibrary();
    })));
  }
}

// The library's notices about stored files, one paragraph each, above the
// cards; hidden when there is none.
function renderLibraryNotices() {
  const box = document.getElementById('library-notices');
  if (!box) return;
  const notices = getLibraryNotices();
  box.replaceChildren(...notices.map((text) => createTextElement('p', 'library-notice', text)));
  box.classList.toggle('hidden', notices.length === 0);
}

// Sets an element's text only when it differs: writing equal text still
// has the engine lay out and draw it again.
function setTextWhenChanged(element, text) {
  if (element.textContent !== text) element.textContent = text;
}

// A key typed in the search: the cards follow once the field has drawn it,
// one frame later. Drawn in the same frame, the field and what the search
// changes further off (the main view's scroll bar, the count) are redrawn as
// the one box around them all, most of the window. Keys typed before then
// are filtered together.
let searchFilterPending = false;

function filterBookLibraryAfterKey() {
  if (searchFilterPending) return;
  searchFilterPending = true;
  requestAnimationFrame(() => setTimeout(() => {
    searchFilterPending = false;
    filterBookLibrary();
  }, 0));
}

// Shows the cards whose book title holds the search text. A card is hidden
// or shown in place, and only when its match changes: the grid's cards stay
// laid out and drawn where they are, so a key that changes no match changes
// nothing on screen, and one that does redraws only what moved. (Cards taken
// out of the grid and put back were styled again, and most of the window was
// redrawn.)
function filterBookLibrary() {
  if (!libraryMessage) return;
  const search = document.getElementById('home-search');
  const query = search ? search.value.trim().toLowerCase() : '';
  const matches = (book) => getBookTitle(book).toLowerCase().includes(query);
  // Counted over every book, also those whose cards are still to be drawn.
  const shown = libraryBooks.filter(matches).length;
  for (const { book, card } of libraryCards) {
    const match = matches(book);
    if (card.hidden === match) card.hidden = !match;
  }
  const count = document.getElementById('book-library-count');
  if (count) setTextWhenChanged(count, countLabel(shown, 'book', 'books'));
  setTextWhenChanged(libraryMessage, shown === 0 ? getLibraryEmptyMessage() : '');
  if (libraryMessage.hidden !== shown > 0) libraryMessage.hidden = shown > 0;
}

// ---- Opening ---------------------------------------------------------------

// ---- Creating and copying --------------------------------------------------

export function openNewBookModal() {
  if (!storageConfigured) {
    announce(SETTINGS_REQUESTED);
    return;
  }
  const field = document.getElementById('new-book-title');
  if (field) field.value = '';
  setModalShown('new-book-modal', true, closeNewBookModal);
  if (field) field.focus();
  initializeLucide();
}

export function closeNewBookModal() {
  setModalShown('new-book-modal', false);
}

function createNewBook(event) {
  event.preventDefault();
  const field = document.getElementById('new-book-title');
  const title = (field ? field.value.trim() : '') || UNTITLED_BOOK_TITLE;
  closeNewBookModal();
  return createBook(title);
}

// ---- Book title --------------------------------------------------------------

function updateBookTitleUI() {
  const title = shortenForDisplay(manuscriptData.title || (activeBookId ? UNTITLED_BOOK_TITLE : 'No book open'));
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

function setBookTitleEditing(editing) {
  const field = document.getElementById('binder-book-title-input');
  const title = document.getElementById('binder-book-title');
  const rename = document.getElementById('binder-book-rename');
  if (field) field.classList.toggle('hidden', !editing);
  if (title) title.classList.toggle('hidden', editing);
  if (rename) rename.classList.toggle('hidden', editing);
}

function startBookTitleRename() {
  const field = document.getElementById('binder-book-title-input');
  if (!field || !findOpenBook()) return;
  field.value = manuscriptData.title || UNTITLED_BOOK_TITLE;
  setBookTitleEditing(true);
  field.focus();
  field.select();
}

function handleBookTitleRenameKey(event) {
  if (event.key === 'Enter') {
    event.preventDefault();
    event.target.blur();
  } else if (event.key === 'Escape') {
    event.preventDefault();
    finishBookTitleRename(true);
  }
}

// Runs on blur and on Escape; the field is hidden first, so the blur that
// hiding a focused field may cause finds nothing left to do.
function finishBookTitleRename(cancel = false) {
  const field = document.getElementById('binder-book-title-input');
  if (!field || field.classList.contains('hidden')) return;
  setBookTitleEditing(false);
  if (!cancel) renameOpenBook(field.value);
}

// ---- Deleting ----------------------------------------------------------------

export function deleteBookFromLibrary(id) {
  // A card shown while the books are read asks about its book once they are in.
  if (libraryOutline) {
    whenLibraryRead().then(() => deleteBookFromLibrary(id));
    return;
  }
  const book = findBook(id);
  if (!book) return;
  askToDeleteBook(id, shortenForDisplay(getBookTitle(book) || UNTITLED_BOOK_TITLE));
}

// The "Delete" button: a pending book is deleted here; a pending binder item
// once the modal is closed.
export async function confirmDeleteItem() {
  if (pendingBookId) {
    const id = pendingBookId;
    if (await deleteBook(id) && pendingBookId === id) closeDeleteModal();
    return;
  }
  const itemId = pendingDeletionId;
  if (!itemId) return;
  closeDeleteModal();
  deleteItemById(itemId);
}

// Binds the controls of the page's markup that this view owns.
export function bindLibraryControls() {
  listen(LIBRARY_CHANGED, () => renderBookLibrary());
  listen(LIBRARY_NOTICES_CHANGED, () => renderLibraryNotices());
  listen(BOOK_TITLE_CHANGED, () => updateBookTitleUI());
  listen(HOME_REQUESTED, () => goHome());
  listen(BOOK_WRITTEN, () => {
    if (activeView === 'home') renderBookLibrary();
  });
  bindControls('#btn-home', 'click', () => goHome());
  bindControls('#binder-book-title-input', 'keydown', (event) => handleBookTitleRenameKey(event));
  bindControls('#binder-book-title-input', 'blur', () => finishBookTitleRename());
  bindControls('#binder-book-rename', 'click', () => startBookTitleRename());
  bindControls('#btn-new-book', 'click', () => openNewBookModal());
  bindControls('#home-search', 'input', () => filterBookLibraryAfterKey());
  bindControls('#new-book-form', 'submit', (event) => createNewBook(event));
  bindControls('[data-action="close-new-book-modal"]', 'click', () => closeNewBookModal());
  bindControls('[data-action="close-delete-modal"]', 'click', () => closeDeleteModal());
  bindControls('#delete-modal-confirm', 'click', () => confirmDeleteItem());
}
