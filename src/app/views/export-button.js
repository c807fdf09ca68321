// The Export button: opens the export dialog over the open book, with a preset
// store that keeps the book's export presets through the normal save path.
import { storeExportPresets } from '../state/library-actions.js';
import { activeBookId, manuscriptData } from '../state/page-state.js';
import { describeError, findOpenBook } from '../state/saving.js';
import { bindControls } from '../ui/controls.js';

const EXPORT_DIALOG_MODULE = '/export/export-dialog.mjs';

function createExportPresetStore(book) {
  return {
    presets: Array.isArray(book.exportPresets) ? book.exportPresets : [],
    async savePresets(list) {
      if (activeBookId !== book.id || findOpenBook() !== book) throw new Error('Reopen export for the current book.');
      if (!(await storeExportPresets(book, list))) throw new Error('Could not save preset.');
    },
  };
}

export async function openExport() {
  const book = findOpenBook();
  if (!manuscriptData || !book) {
    alert('Open a book before exporting.');
    return;
  }
  try {
    const { openExportDialog } = await import(EXPORT_DIALOG_MODULE);
    openExportDialog(manuscriptData, createExportPresetStore(book));
  } catch (error) {
    alert('Could not open export: ' + describeError(error));
  }
}

// Binds the controls of the page's markup that this view owns.
export function bindExportButtonControls() {
  bindControls('#compile-export-button', 'click', () => openExport());
}
