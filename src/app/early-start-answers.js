// The start-up's first questions to the host, asked as the page begins to
// load: whether the library's storage is ready, the Drive state, and the
// library's books in outline (their long texts shortened: what the library's
// cards show). They travel from the host while the page's own scripts load
// and run, and the start-up takes these answers (once) instead of asking the
// same questions again; it reads the books' whole texts, megabytes, once the
// library is on screen. The small questions go first: the window hands
// answers over one at a time, and one asked after the books would wait
// behind their answer.
(() => {
  const bridge = globalThis.zeltoBridge;
  if (!bridge || typeof bridge.invoke !== 'function') return;
  // The start-up has already begun without these answers (it leaves null
  // here): it asks the host itself.
  if (globalThis.__zeltoStartAnswers !== undefined) return;
  // All at once: the books are taken only when the storage is ready, and
  // reading them prepares the storage just as the question does, so the
  // answers may come in any order.
  const configured = bridge.invoke('storage_configured');
  const drive = {};
  for (const command of ['google_sign_in_configured', 'google_drive_connected', 'google_drive_excluded_books', 'google_drive_auto_sync_enabled']) {
    drive[command] = bridge.invoke(command);
    drive[command].catch(() => {});
  }
  // The same arguments the library's restore asks with: the legacy one-file
  // library (almost always none), which the restore looks for after the
  // books, and the books, in outline.
  const legacy = bridge.invoke('load_legacy_book', { passphrase: null });
  const listing = bridge.invoke('load_books', { passphrase: null, withLeftOut: true, outline: true });
  // A failure is reported where the start-up takes the answer.
  configured.catch(() => {});
  legacy.catch(() => {});
  listing.catch(() => {});
  globalThis.__zeltoStartAnswers = { configured, drive, legacy, books: listing };
})();
