// Shared steps of the main page's browser tests.
import { readdirSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { waitUntil } from './harness.mjs';
import { BOUND } from './wait.mjs';

// Drive state answered by stubs, so that the Drive commands of this build do
// not turn every start into a reported failure.
export const DRIVE_OFF = {
  google_drive_connected: '() => false',
  google_drive_excluded_books: '() => []',
  google_drive_auto_sync_enabled: '() => false',
};

// Source of a stub that passes the call on to the test host's real command.
export const forwardToHost = (command) => `(args) => fetch('/__bridge', {
    method: 'POST', body: JSON.stringify({ kind: 'invoke', command: ${JSON.stringify(command)}, args }) })
  .then((reply) => reply.json()).then((answer) => answer.ok ? answer.value : Promise.reject(answer.error))`;

// A save_book stub that records every call in window.__saves and stores it
// for real unless the book id is in window.__failingSaves.
export const RECORDING_SAVE_BOOK = `(args) => {
  (window.__saves ??= []).push(args);
  if ((window.__failingSaves ?? []).includes(args.bookId)) return Promise.reject('disk full');
  return (${forwardToHost('save_book')})(args);
}`;

// Start-up restores the whole library, which a busy machine can take well
// over the bound of a short wait to do for a big book.
// The library shown and its books read (the library is first shown in
// outline, and the books' whole texts are read after).
export async function waitForStartup(page) {
  await waitUntil(() => page.evaluate(() => document.getElementById('app-loading').style.display === 'none'
    && performance.getEntriesByName('start-up:library-complete').length > 0), { timeout: BOUND.program });
}

// The page takes close requests once its close guard is installed, which
// may come after the start on a busy machine; a request before it closes the
// window at once.
export async function waitForCloseGuard(page) {
  await waitUntil(() => page.evaluate(() => nativeCloseGuardInstalled));
}

export function book(id, { title = id, modifiedAt = 1, items = [] } = {}) {
  return { id, title, manuscript: { title, items }, modifiedAt };
}

export function record(bookValue, settings) {
  return JSON.stringify(settings === undefined ? { book: bookValue } : { book: bookValue, settings });
}

// Stores records through the real save command, then restarts the page.
// The first page has finished its own start first, so its restore cannot
// pick up the records half stored (and remember their theme for the restart).
export async function seedAndRestart(app, records) {
  await waitForStartup(app.page);
  for (const [bookId, text] of records) {
    await app.page.evaluate(([id, recordText]) => zeltoBridge.invoke('save_book', { bookId: id, book: recordText, passphrase: null }), [bookId, text]);
  }
  await app.restart();
  await waitForStartup(app.page);
}

export function bookFiles(dataDir) {
  const folder = join(dataDir, '.zelto-books');
  return existsSync(folder) ? readdirSync(folder).filter((name) => name.endsWith('.zpb')).sort() : [];
}

export const pageState = (page) => page.evaluate(() => ({
  activeBookId,
  books: books.map((b) => ({ id: b.id, title: b.title })),
  indicator: document.getElementById('save-indicator-text').textContent,
  // What the grid shows: the search hides the cards that do not match.
  grid: [...document.getElementById('book-library-grid').children].filter((child) => !child.hidden).map((child) => child.textContent).join(''),
  count: document.getElementById('book-library-count').textContent,
  projectTitle: document.getElementById('project-title').textContent,
  libraryRecoveryError,
}));
