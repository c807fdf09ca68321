// What an export waits for that the dialog starts loading when it opens (the
// Markdown conversion, the worker's writers). A load that the dialog started
// and that fails while the export waits for it is tried once more; a load
// that had failed before is simply started again. The export's own load's
// failure is its error.
// started: whether a load was under way (or done) when the export began;
// load(): starts the load, or gives the one under way.
export async function loadForExport(started, load) {
  try {
    return await load();
  } catch (error) {
    if (!started) throw error;
    return load();
  }
}
