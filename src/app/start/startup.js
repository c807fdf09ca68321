// Page start-up: the empty initial state, the page-wide listeners, the storage
// and Google Drive state, the library restore and the one-time migration of
// the legacy one-file library.
import { classifyLegacyLibraryState, createEmptyManuscript, ensureRootReferenceSections, findNewestRecord, isPlainRecord, keepRecordsWithOwnIds, parseBookRecords, prepareLegacyBooks } from '../model/model.js';
import { googleDriveAccountEmail, googleDriveAutoSyncEnabled, googleDriveConnected, googleDriveExcludedBookIds, setGoogleDriveAccountEmail, setGoogleDriveAutoSyncEnabled, setGoogleDriveConnected, setGoogleDriveExcludedBookIds } from '../state/drive-state.js';
import { setAppLoading } from '../state/loading.js';
import { activeItemId, activeView, books, createBookId, findItemById, getSceneItems, libraryRecoveryError, secureSyncPassphrase, setActiveBookId, setBooks, setLibraryRecoveryError, setManuscriptData, setStorageConfigured, setTextMacros, setTypographySettings, storageConfigured } from '../state/page-state.js';
import { describeError, findOpenBook, forgetUnsavedChanges, installNativeCloseGuard, installPageSavers, invokeCommand, lastSaveFailureReason, saveBookSnapshot, saveStateToStorage, setSaveIndicator } from '../state/saving.js';
import { initializeCustomSelects, initializeLucide } from '../ui/ui-icons.js';
import { bindBinderControls, initializeBinderAddMenu, renderBinderTree } from '../views/binder.js';
import { bindCorkboardControls } from '../views/corkboard.js';
import { bindDriveScreenControls, updateGoogleDriveUI } from '../views/drive-screens.js';
import { applyTypographySettings, bindEditorControls, handlePrimaryEditorSelectionChange, normalizeTypographySettings, selectItem } from '../views/editor.js';
import { bindExportButtonControls } from '../views/export-button.js';
import { bindItemFieldControls } from '../views/item-fields.js';
import { bindLibraryControls, clearEmptyBookWorkspace, goHome, renderBookLibrary, updateBookTitleUI } from '../views/library.js';
import { applyResponsivePaneDefaults, bindPaneControls, initializeSidebarResize } from '../views/panes.js';
import { bindSettingsControls, normalizeTextMacros } from '../views/settings.js';
import { bindSplitScreenControls } from '../views/split-screen.js';
import { bindThemeControls, getCurrentTheme, setTheme, setupKeyboardShortcuts } from '../views/themes.js';
import { bindWritingCheckControls, scheduleWritingCheckerStart } from '../views/writing-check.js';

const LIBRARY_RECOVERY_ERROR_PREFIX = 'Unable to restore the encrypted library: ';

function initializeEmptyLibrary() {
  setBooks([]);
  setActiveBookId(null);
  setManuscriptData(createEmptyManuscript());
  updateBookTitleUI();
}

// Each view binds the markup's controls it owns.
function bindPageControls() {
  bindLibraryControls();
  bindPaneControls();
  bindBinderControls();
  bindCorkboardControls();
  bindExportButtonControls();
  bindDriveScreenControls();
  bindSplitScreenControls();
  bindThemeControls();
  bindSettingsControls();
  bindEditorControls();
  bindWritingCheckControls();
  bindItemFieldControls();
}

export async function bootstrapApplication() {
  bindPageControls();
  goHome();
  // The theme the page was first painted in (the last one applied, else
  // warm-light) stays until the restored library supplies its own, so the
  // page does not flash to the default theme while it loads.
  setTheme(getCurrentTheme(), false);
  initializeEmptyLibrary();
  renderBinderTree();
  if (getSceneItems().length === 0) clearEmptyBookWorkspace();
  renderBookLibrary();

  initializeLucide();
  initializeBinderAddMenu();
  initializeSidebarResize();
  initializeCustomSelects();
  applyTypographySettings();
  setupKeyboardShortcuts();
  applyResponsivePaneDefaults();
  window.addEventListener('resize', applyResponsivePaneDefaults);

  installNativeCloseGuard();
  installPageSavers();
  document.addEventListener('selectionchange', handlePrimaryEditorSelectionChange);

  // Marks on the page's timeline: the start-up benchmark reads them.
  performance.mark('start-up:asking-host');
  setAppLoading(true, 'Loading library…');
  await initializeSecureStorage();
  setAppLoading(false);
  goHome();
  performance.mark('start-up:library-rendered');
  requestAnimationFrame(() => setTimeout(() => performance.mark('start-up:library-frame-drawn')));
  // The writing checker loads once the library is there, never during start-up.
  if (typeof scheduleWritingCheckerStart === 'function') scheduleWritingCheckerStart();
}

// Asks one start-up question; a failure is collected and the current value
// kept, so that one unavailable query does not keep the library from loading.
async function askHost(command, failures, currentValue) {
  try {
    return await invokeCommand(command);
  } catch (error) {
    failures.push(error);
    return currentValue;
  }
}

async function readGoogleDriveState(failures) {
  setGoogleDriveConnected((await askHost('google_drive_connected', failures, googleDriveConnected)) === true);
  if (googleDriveConnected) {
    const email = await askHost('google_drive_account_email', failures, googleDriveAccountEmail);
    setGoogleDriveAccountEmail(typeof email === 'string' ? email : '');
  } else {
    setGoogleDriveAccountEmail('');
  }
  const excluded = await askHost('google_drive_excluded_books', failures, [...googleDriveExcludedBookIds]);
  setGoogleDriveExcludedBookIds(new Set(Array.isArray(excluded) ? excluded : []));
  setGoogleDriveAutoSyncEnabled((await askHost('google_drive_auto_sync_enabled', failures, googleDriveAutoSyncEnabled)) === true);
}

function reportLibraryRecoveryFailure(error) {
  console.warn('Encrypted folder library recovery failed.', error);
  setLibraryRecoveryError(LIBRARY_RECOVERY_ERROR_PREFIX + describeError(error));
  setSaveIndicator('error', libraryRecoveryError);
  updateGoogleDriveUI(libraryRecoveryError);
}

// Never fails to its caller. The first failure is reported; a failed
// restore is reported before a failed Drive query.
async function initializeSecureStorage() {
  const failures = [];
  setStorageConfigured((await askHost('storage_configured', failures, false)) === true);
  await readGoogleDriveState(failures);
  if (storageConfigured) {
    try {
      await restoreLibraryFromFolder(invokeCommand);
    } catch (error) {
      failures.unshift(error);
    }
  }
  if (failures.length > 0) reportLibraryRecoveryFailure(failures[0]);
  else updateGoogleDriveUI();
  if (activeView === 'home') renderBookLibrary();
}

function applyStoredWorkspaceSettings(settings) {
  const stored = isPlainRecord(settings) ? settings : {};
  if (stored.typography !== undefined && stored.typography !== null) {
    setTypographySettings(normalizeTypographySettings(stored.typography));
    applyTypographySettings();
  }
  if (stored.theme !== undefined && stored.theme !== null) setTheme(stored.theme, false);
  setTextMacros(normalizeTextMacros(stored.macros));
}

export async function restoreLibraryFromFolder(invoke = invokeCommand) {
  performance.mark('start-up:books-asked');
  const texts = await invoke('load_books', { passphrase: secureSyncPassphrase });
  performance.mark('start-up:books-answered');
  if (Array.isArray(texts) && texts.length > 0) {
    const records = keepRecordsWithOwnIds(parseBookRecords(texts));
    if (records.length === 0) return;
    const newest = findNewestRecord(records);
    applyStoredWorkspaceSettings(newest.settings);
    restoreBookLibraryState({ books: records.map((record) => record.book), activeBookId: newest.book.id });
    performance.mark('start-up:books-restored');
    setLibraryRecoveryError('');
    await migrateRemainingLegacyBooks(invoke);
    return;
  }
  await migrateLegacyLibrary(invoke);
}

// Saves migrated books: the open one through the normal save (which stamps
// it), the others as they are. Answers true only when every save succeeded.
async function saveMigratedBooks(migratedBooks) {
  const openBook = findOpenBook();
  const writes = migratedBooks.filter((book) => book !== openBook).map(saveBookSnapshot);
  if (openBook && migratedBooks.includes(openBook)) writes.push(saveStateToStorage());
  const results = await Promise.all(writes);
  const allSaved = results.every((saved) => saved === true);
  if (!allSaved) setSaveIndicator('error', lastSaveFailureReason);
  return allSaved;
}

async function readLegacyLibrary(invoke) {
  const text = await invoke('load_legacy_book', { passphrase: secureSyncPassphrase });
  return text === null || text === undefined ? null : JSON.parse(text);
}

async function migrateLegacyLibrary(invoke) {
  const state = await readLegacyLibrary(invoke);
  if (state === null) return;
  applyStoredWorkspaceSettings(isPlainRecord(state) ? state.settings : undefined);
  const legacy = classifyLegacyLibraryState(state);
  if (legacy.kind === 'library') {
    const legacyOpenBook = state.books.find((book) => isPlainRecord(book) && book.id === state.activeBookId);
    const migrated = prepareLegacyBooks(state.books);
    restoreBookLibraryState({ books: migrated, activeBookId: legacyOpenBook ? legacyOpenBook.id : null });
    if (migrated.length > 0 && await saveMigratedBooks(migrated)) {
      await invoke('delete_legacy_book');
    }
    setLibraryRecoveryError('');
  } else if (legacy.kind === 'manuscript') {
    const book = { id: createBookId(), title: legacy.manuscript.title, manuscript: legacy.manuscript, modifiedAt: Date.now() };
    restoreBookLibraryState({ books: [book], activeBookId: book.id });
    if (await saveStateToStorage()) await invoke('delete_legacy_book');
    setLibraryRecoveryError('');
  }
}

// A migration that saved only some books leaves the legacy file beside the
// saved ones. While it is there, its books that the library lacks are
// migrated again, and the file goes once every one of them is stored.
async function migrateRemainingLegacyBooks(invoke) {
  let state;
  try {
    state = await readLegacyLibrary(invoke);
  } catch (error) {
    console.warn('Encrypted folder library recovery failed.', error);
    return;
  }
  if (state === null || classifyLegacyLibraryState(state).kind !== 'library') return;
  const presentIds = new Set(books.map((book) => book.id));
  const missing = state.books.filter((book) => isPlainRecord(book) && !presentIds.has(book.id));
  const migrated = prepareLegacyBooks(missing, presentIds);
  if (migrated.length > 0) {
    migrated.forEach((book) => ensureRootReferenceSections(book.manuscript));
    books.push(...migrated);
    if (!(await saveMigratedBooks(migrated))) return;
  }
  await invoke('delete_legacy_book');
}

export function restoreBookLibraryState(state) {
  setBooks(Array.isArray(state.books) ? state.books.filter(isPlainRecord) : []);
  forgetUnsavedChanges();
  books.forEach((book) => ensureRootReferenceSections(book.manuscript));
  const openBook = books.find((book) => book.id === state.activeBookId) || books[0] || null;
  setActiveBookId(openBook ? openBook.id : null);
  setManuscriptData(openBook && isPlainRecord(openBook.manuscript) ? openBook.manuscript : createEmptyManuscript());
  updateBookTitleUI();
  renderBinderTree();
  const documents = getSceneItems();
  if (documents.length > 0) {
    selectItem(activeItemId && findItemById(activeItemId) ? activeItemId : documents[0].id);
  } else {
    clearEmptyBookWorkspace();
  }
}

if (typeof document !== 'undefined') {
  document.addEventListener('DOMContentLoaded', bootstrapApplication);
}
