// Adding a book to Drive, removing it and settling a conflict through the
// page's bridge and the test host, against the fake Google server program:
// the answers the page gets for each outcome.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp } from './harness.mjs';
import { useFakeGoogle } from './fake-google.mjs';

const google = useFakeGoogle();

const invoke = (page, command, args = {}) =>
  page.evaluate(
    ([c, a]) => zeltoBridge.invoke(c, a).then((value) => ({ value }), (error) => ({ error })),
    [command, args],
  );

const record = (id, title, text) =>
  JSON.stringify({ book: { id, title, text, manuscript: [] }, settings: {} });

test('add, remove and resolve answer the page as documented', async () => {
  const app = await startApp({ path: '/__test/blank', hostArgs: [google.url] });
  try {
    await google.account('novelist@example.com');
    await google.consent('grant');
    const { page } = app;
    assert.deepEqual(await invoke(page, 'sign_in_google_drive'), { value: true });
    assert.deepEqual(
      await invoke(page, 'save_book', { bookId: 'book-1', book: record('book-1', 'One', 'v1'), passphrase: null }),
      { value: null },
    );

    // Added: null. Removed: true, then false (no copy left); the book is excluded.
    assert.deepEqual(await invoke(page, 'add_google_drive_book', { bookId: 'book-1' }), { value: null });
    assert.deepEqual(await invoke(page, 'remove_google_drive_book', { bookId: 'book-1' }), { value: true });
    assert.deepEqual(await invoke(page, 'remove_google_drive_book', { bookId: 'book-1' }), { value: false });
    assert.deepEqual(await invoke(page, 'google_drive_excluded_books'), { value: ['book-1'] });

    // A removal that cannot reach Drive says so, and the book stays excluded.
    await invoke(page, 'add_google_drive_book', { bookId: 'book-1' });
    await google.script({ endpoint: 'list', status: 503, body: '{}' });
    assert.deepEqual(await invoke(page, 'remove_google_drive_book', { bookId: 'book-1' }), {
      value: { deleted: false, error: 'Google Drive file listing failed' },
    });
    assert.deepEqual(await invoke(page, 'google_drive_excluded_books'), { value: ['book-1'] });

    assert.deepEqual(await invoke(page, 'resolve_google_drive_conflict', { bookId: 'book-1', keep: 'Local', localHash: '', remoteHash: '' }), {
      error: 'Invalid conflict choice',
    });
    assert.deepEqual(await invoke(page, 'add_google_drive_book', { bookId: 'nope' }), {
      error: 'The local book could not be found',
    });
    assert.deepEqual(await google.violations(), []);
  } finally {
    await app.stop();
  }
});

// After this device removed the book, another device put it back and edited
// it: adding it here answers a conflict, and keeping Drive's copy settles it.
test('adding over a newer Drive copy is a conflict the page can settle', async () => {
  await google.account('twodevices@example.com');
  await google.consent('grant');
  const here = await startApp({ path: '/__test/blank', hostArgs: [google.url] });
  const there = await startApp({ path: '/__test/blank', hostArgs: [google.url] });
  try {
    for (const app of [here, there]) {
      assert.deepEqual(await invoke(app.page, 'sign_in_google_drive'), { value: true });
    }
    const save = (app, text) =>
      invoke(app.page, 'save_book', { bookId: 'book-2', book: record('book-2', 'Two', text), passphrase: null });
    assert.deepEqual(await save(here, 'v1'), { value: null });
    assert.deepEqual(await invoke(here.page, 'add_google_drive_book', { bookId: 'book-2' }), { value: null });
    assert.deepEqual(await invoke(there.page, 'sync_google_drive'), { value: { downloaded: 1, conflicts: [] } });
    assert.deepEqual(await invoke(here.page, 'remove_google_drive_book', { bookId: 'book-2' }), { value: true });
    assert.deepEqual(await invoke(there.page, 'sync_google_drive'), { value: { downloaded: 0, conflicts: [] } });
    assert.deepEqual(await save(there, 'v2 from there'), { value: null });
    assert.deepEqual(await invoke(there.page, 'sync_google_drive_book', { bookId: 'book-2' }), {
      value: { downloaded: 0, conflicts: [] },
    });

    const added = await invoke(here.page, 'add_google_drive_book', { bookId: 'book-2' });
    const [conflict] = added.value.conflicts;
    assert.deepEqual({ ...added.value, conflicts: [{ book_id: conflict.book_id, title: conflict.title }] },
      { downloaded: 0, conflicts: [{ book_id: 'book-2', title: 'Two' }] });
    assert.deepEqual(await invoke(here.page, 'google_drive_excluded_books'), { value: [] });
    assert.deepEqual(await invoke(here.page, 'resolve_google_drive_conflict',
      { bookId: 'book-2', keep: 'remote', localHash: conflict.local.hash, remoteHash: conflict.remote.hash }), {
      value: null,
    });
    const books = await invoke(here.page, 'load_books', { passphrase: null });
    assert.equal(JSON.parse(books.value[0]).book.text, 'v2 from there');
    assert.deepEqual(await invoke(here.page, 'sync_google_drive'), { value: { downloaded: 0, conflicts: [] } });
    assert.deepEqual(await google.violations(), []);
  } finally {
    await here.stop();
    await there.stop();
  }
});
