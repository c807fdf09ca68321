// Page start-up: binds each view's controls and listeners, restores the
// library and starts the writing checker once it is shown.
//
// The page's modules define no globals. The page's globals are those its
// outside callers and classic scripts need, all defined elsewhere:
//   zeltoBridge, __zeltoDispatchCloseRequested, __zeltoDispatchCloseAfterInput
//     the bridge script the window injects (host/shell/bridge.js);
//   rememberFirstPaintTheme  the first-paint script (app/first-paint-theme.js);
//   __zeltoStartAnswers      the host's first answers, asked for before the
//                            modules load (app/early-start-answers.js);
//   lucide, DOMPurify        the bundled icon and cleaning libraries;
//   harperGrammarReady       the writing checker's readiness, which a test or
//                            benchmark may supply before the page starts it.
import { googleDriveAutoSyncEnabled, googleDriveConnected, googleDriveExcludedBookIds, googleSignInConfigured, noteGoogleDriveState } from '../state/drive-state.js';
import { restoreLibraryInOutline } from '../state/library-restore.js';
import { setAppLoading } from '../state/loading.js';
import { noteLibraryRecoveryError, noteStorageConfigured, showEmptyLibrary } from '../state/library-actions.js';
import { activeView, libraryRecoveryError, storageConfigured } from '../state/page-state.js';
import { describeError, installNativeCloseGuard, installPageSavers, invokeCommand, setSaveIndicator } from '../state/saving.js';
import { installTooltips } from '../ui/tooltips.js';
import { initializeCustomSelects } from '../ui/styled-list.js';
import { initializeLucide } from '../ui/ui-icons.js';
import { initializeBinderAddMenu } from '../views/binder/binder-add-menu.js';
import { bindBinderControls } from '../views/binder/binder.js';
import { bindCorkboardControls } from '../views/corkboard/corkboard.js';
import { bindDriveScreenControls, showGoogleDriveAccount, updateGoogleDriveUI } from '../views/drive/drive-screens.js';
import { applyTypographySettings, bindEditorControls, handlePrimaryEditorSelectionChange } from '../views/editor.js';
import { bindExportButtonControls } from '../views/export-button.js';
import { bindItemFieldControls } from '../views/item-fields.js';
import { bindLibraryControls, goHome, renderBookLibrary } from '../views/library.js';
import { bindMentionControls } from '../views/mentions.js';
import { applyResponsivePaneDefaults, bindPaneControls, initializeSidebarResize } from '../views/panes.js';
import { bindSettingsControls } from '../views/settings.js';
import { bindSplitScreenControls } from '../views/split-screen.js';
import { bindShortcutControls, setupKeyboardShortcuts } from '../views/shortcuts.js';
import { bindThemeControls, getCurrentTheme, setTheme } from '../views/themes.js';
import { bindWritingCheckControls, scheduleWritingCheckerStart } from '../views/writing-check.js';

const LIBRARY_RECOVERY_ERROR_PREFIX = 'Unable to restore the encrypted library: ';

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
  bindShortcutControls();
  bindSettingsControls();
  bindEditorControls();
  bindWritingCheckControls();
  bindItemFieldControls();
  bindMentionControls();
}

export async function bootstrapApplication() {
  bindPageControls();
  goHome();
  // The theme the page was first painted in (the last one applied, else
  // warm-light) stays until the restored library supplies its own, so the
  // page does not flash to the default theme while it loads.
  setTheme(getCurrentTheme(), false);
  showEmptyLibrary();
  renderBookLibrary();

  installTooltips();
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
  const finishStorage = await initializeSecureStorage();
  setAppLoading(false);
  goHome();
  performance.mark('start-up:library-rendered');
  await new Promise((drawn) => requestAnimationFrame(() => setTimeout(drawn)));
  performance.mark('start-up:library-frame-drawn');
  // The books' whole texts are read once the library is on screen.
  await finishStorage();
  performance.mark('start-up:library-complete');
  // The writing checker loads once the library is there, never during start-up.
  scheduleWritingCheckerStart();
}

// Asks one start-up question; a failure is collected and the current value
// kept, so that one unavailable query does not keep the library from loading.
function askHost(command, failures, currentValue) {
  return takeAnswer(invokeCommand(command), failures, currentValue);
}

// The answer to a question already asked, taken as askHost takes one.
async function takeAnswer(answer, failures, currentValue) {
  try {
    return await answer;
  } catch (error) {
    failures.push(error);
    return currentValue;
  }
}

// The answers the page asked for before its modules loaded, once: a later
// restore (a storage folder chosen, a sync) asks the host anew.
function takeEarlyStartAnswers() {
  const answers = globalThis.__zeltoStartAnswers;
  globalThis.__zeltoStartAnswers = null;
  return answers && typeof answers === 'object' ? answers : null;
}

// The Drive questions are asked together (or were asked early: `asked`
// holds their answers by command); their answers are noted in one order,
// whatever order they come in.
async function readGoogleDriveState(failures, asked = null) {
  const questions = [
    ['google_sign_in_configured', googleSignInConfigured],
    ['google_drive_connected', googleDriveConnected],
    ['google_drive_excluded_books', [...googleDriveExcludedBookIds]],
    ['google_drive_auto_sync_enabled', googleDriveAutoSyncEnabled]
  ].map(([command, current]) => ({ command, current, failures: [] }));
  const [signInConfigured, connected, excluded, autoSyncEnabled] = await Promise.all(
    questions.map(({ command, current, failures: own }) => takeAnswer(asked?.[command] ?? invokeCommand(command), own, current)));
  questions.forEach(({ failures: own }) => failures.push(...own));
  noteGoogleDriveState({ signInConfigured: signInConfigured !== false });
  noteGoogleDriveState({ connected: connected === true });
  // The account's address may have to be asked of Google: it is looked up
  // once the library is shown (readGoogleDriveAccountLater).
  noteGoogleDriveState({ accountEmail: '' });
  noteGoogleDriveState({ excludedBookIds: new Set(Array.isArray(excluded) ? excluded : []) });
  noteGoogleDriveState({ autoSyncEnabled: autoSyncEnabled === true });
}

function reportLibraryRecoveryFailure(error) {
  console.warn('Encrypted folder library recovery failed.', error);
  noteLibraryRecoveryError(LIBRARY_RECOVERY_ERROR_PREFIX + describeError(error));
  setSaveIndicator('error', libraryRecoveryError);
  updateGoogleDriveUI(libraryRecoveryError);
}

// Never fails to its caller. The storage and Drive questions go to the host
// together; the library is restored once their answers are in (a restore
// may save, and a save reads the Drive state). When the books were asked
// for in outline, the library is shown from it first, and the answer is the
// rest of the storage phase, which reads the books' whole texts and restores
// the library from them; otherwise the library is restored here and the
// rest has nothing left to do. The first failure is reported once the
// library is restored; a failed restore is reported before a failed storage
// query, and that before a failed Drive query.
async function initializeSecureStorage() {
  const failures = [];
  const driveFailures = [];
  const early = takeEarlyStartAnswers();
  const storageAnswer = early ? takeAnswer(early.configured, failures, false) : askHost('storage_configured', failures, false);
  const [configured] = await Promise.all([storageAnswer, readGoogleDriveState(driveFailures, early ? early.drive : null)]);
  failures.push(...driveFailures);
  noteStorageConfigured(configured === true);
  let restoreWholeBooks = null;
  if (storageConfigured) {
    try {
      restoreWholeBooks = await restoreLibraryInOutline(invokeCommand, early ? { books: early.books, legacy: early.legacy } : null);
    } catch (error) {
      failures.unshift(error);
    }
  }
  const finish = async () => {
    if (restoreWholeBooks) {
      try {
        await restoreWholeBooks();
      } catch (error) {
        failures.unshift(error);
      }
    }
    if (failures.length > 0) reportLibraryRecoveryFailure(failures[0]);
    else updateGoogleDriveUI();
    readGoogleDriveAccountLater();
  };
  if (restoreWholeBooks) {
    // The Drive controls are shown as they are while the books are read.
    if (failures.length === 0) updateGoogleDriveUI();
    return async () => {
      await finish();
      // A failure's text shows in the grid when it has no card.
      if (failures.length > 0 && activeView === 'home') renderBookLibrary();
    };
  }
  // The library is drawn once, by goHome, when the storage phase is over.
  await finish();
  return async () => {};
}

// Fills in the Sync panel's account when the host names it; the library does
// not wait for it (the host may have to ask Google, within its own limit).
function readGoogleDriveAccountLater() {
  if (!googleDriveConnected) return;
  invokeCommand('google_drive_account_email').then((email) => {
    if (!googleDriveConnected) return;
    noteGoogleDriveState({ accountEmail: typeof email === 'string' ? email : '' });
    showGoogleDriveAccount();
  }, (error) => console.warn('The Google Drive account could not be read.', error));
}

if (typeof document !== 'undefined') {
  document.addEventListener('DOMContentLoaded', bootstrapApplication);
}
