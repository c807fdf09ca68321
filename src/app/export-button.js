'use strict';
// The Export button: opens the export dialog over the open book, with a preset
// store that keeps the book's export presets through the normal save path.

const EXPORT_DIALOG_MODULE = '/export/export-dialog.mjs';

function createExportPresetStore(book) {
  return {
    presets: Array.isArray(book.exportPresets) ? book.exportPresets : [],
    async savePresets(list) {
      if (activeBookId !== book.id || findOpenBook() !== book) throw new Error('Reopen export for the current book.');
      const hadPresets = Object.prototype.hasOwnProperty.call(book, 'exportPresets');
      const previous = book.exportPresets;
      book.exportPresets = list;
      const saved = await saveStateToStorage();
      if (!saved) {
        if (hadPresets) book.exportPresets = previous;
        else delete book.exportPresets;
        throw new Error('Could not save preset.');
      }
    },
  };
}

async function openExport() {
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
