// The library over stored files it did not simply write itself: damaged or
// odd book files, a record the page cannot read, content that cleans to
// nothing, and a book file another program replaced while it was open.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, readFileSync, renameSync, symlinkSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { startApp, closeBrowser, waitUntil } from './harness.mjs';
import { DRIVE_OFF, waitForStartup, book, record, seedAndRestart, bookFiles, pageState } from './page-helpers.mjs';

after(closeBrowser);

const notices = (page) => page.evaluate(() => ({
  shown: !document.getElementById('library-notices').classList.contains('hidden'),
  text: document.getElementById('library-notices').textContent,
}));

test('unreadable book files are named in the library, left untouched, and every readable book is shown', async () => {
  const app = await startApp({ stubs: DRIVE_OFF });
  try {
    await waitForStartup(app.page);
    assert.equal((await notices(app.page)).shown, false);
    const folder = join(app.dataDir, '.zelto-books');
    await seedAndRestart(app, [1, 2, 3].map((n) => [`book-${n}`, record(book(`book-${n}`, { title: `Good ${n}`, modifiedAt: n }))]));
    const damaged = { 'damaged.zpb': '{"nonce":"AAAA","cipher":"AAAA","signature":"AAAA","key_version":1}', 'empty.zpb': '' };
    for (const [name, bytes] of Object.entries(damaged)) writeFileSync(join(folder, name), bytes);
    writeFileSync(join(folder, 'cut.zpb'), readFileSync(join(folder, 'book-1.zpb')).subarray(0, 30));
    copyFileSync(join(folder, 'book-2.zpb'), join(app.dataDir, 'outside.zpb'));
    symlinkSync(join(app.dataDir, 'outside.zpb'), join(folder, 'linked.zpb'));
    execFileSync('mkfifo', [join(folder, 'pipe.zpb')]);
    await app.restart();
    await waitForStartup(app.page);

    const state = await pageState(app.page);
    assert.deepEqual(state.books.map((b) => b.title).sort(), ['Good 1', 'Good 2', 'Good 3']);
    assert.equal(state.count, '3 books');
    assert.equal(state.libraryRecoveryError, '');
    const shown = await notices(app.page);
    assert.equal(shown.shown, true);
    for (const name of ['cut.zpb', 'damaged.zpb', 'empty.zpb', 'linked.zpb', 'pipe.zpb']) assert.match(shown.text, new RegExp(name.replace('.', '\\.')));
    assert.match(shown.text, /left as they are/);
    for (const [name, bytes] of Object.entries(damaged)) assert.equal(readFileSync(join(folder, name), 'utf8'), bytes);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.stop();
  }
});

test('a record the page cannot parse is left out and counted; the other books open', async () => {
  const texts = [record(book('book-1', { title: 'One', modifiedAt: 1 })), '{"book":', record(book('book-2', { title: 'Two', modifiedAt: 2 }))];
  const app = await startApp({ stubs: { ...DRIVE_OFF, load_books: `() => ${JSON.stringify(texts)}` } });
  try {
    await waitForStartup(app.page);
    const state = await pageState(app.page);
    assert.deepEqual([state.books.map((b) => b.title), state.activeBookId, state.count], [['One', 'Two'], 'book-2', '2 books']);
    assert.match((await notices(app.page)).text, /One stored book could not be read/);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.stop();
  }
});

test('a document whose content cleans to nothing opens empty, never showing the previous one, and exports', async () => {
  const app = await startApp({ stubs: DRIVE_OFF });
  try {
    const items = [{ id: 'f-1', type: 'folder', title: 'Part', expanded: true, children: [
      { id: 's-1', type: 'scene', title: 'Before', content: '<p>Earlier words</p>' },
      { id: 's-2', type: 'scene', title: 'Frames', content: '<frameset cols="50%"><frame src="x"></frameset>' },
      { id: 's-3', type: 'scene', title: 'After', content: '<p>Later words</p>' }] }];
    await seedAndRestart(app, [['book-1', record(book('book-1', { title: 'Framed', items }))]]);
    const editorText = () => app.page.evaluate(() => document.getElementById('primary-editor').textContent);
    await app.page.evaluate(() => { switchMainView('editor'); selectItem('s-1'); });
    assert.equal(await editorText(), 'Earlier words');
    await app.page.evaluate(() => selectItem('s-2'));
    assert.equal(await app.page.evaluate(() => activeItemId), 's-2');
    assert.equal(await editorText(), '');
    await app.page.evaluate(() => selectItem('s-3'));
    assert.equal(await editorText(), 'Later words');
    const exported = await app.page.evaluate(async () => {
      const { cleanSectionContent } = await import('/export/section-content.mjs');
      const { compileManuscript } = await import('/export/compile-manuscript.mjs');
      const { plainText } = await import('/export/semantic-content.mjs');
      const texts = [];
      const walk = (sections) => sections.forEach((s) => { texts.push(plainText(s.content || '')); walk(s.children); });
      walk(compileManuscript(manuscriptData, { cleanContent: cleanSectionContent }).sections);
      return texts;
    });
    assert.deepEqual(exported.filter(Boolean), ['Earlier words', 'Later words']);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.stop();
  }
});

test('a book file another program replaced while it was open is kept as a book of its own at the next save', async () => {
  const app = await startApp({ stubs: DRIVE_OFF });
  try {
    const folder = join(app.dataDir, '.zelto-books');
    await seedAndRestart(app, [['book-1', record(book('book-1', { title: 'Ours', modifiedAt: 5 }))]]);
    // A backup of the file as it is now, restored over it after this run's own save.
    copyFileSync(join(folder, 'book-1.zpb'), join(app.dataDir, 'backup.zpb'));
    assert.equal(await app.page.evaluate(() => saveStateToStorage()), true);
    assert.deepEqual(bookFiles(app.dataDir), ['book-1.zpb']);
    copyFileSync(join(app.dataDir, 'backup.zpb'), join(folder, 'incoming'));
    renameSync(join(folder, 'incoming'), join(folder, 'book-1.zpb'));

    assert.equal(await app.page.evaluate(() => saveStateToStorage()), true);
    await waitUntil(() => app.page.evaluate(() => books.length === 2));
    const files = bookFiles(app.dataDir);
    assert.equal(files.length, 2);
    const kept = files.find((name) => name !== 'book-1.zpb');
    assert.deepEqual(readFileSync(join(folder, kept)), readFileSync(join(app.dataDir, 'backup.zpb')));
    await app.page.evaluate(() => goHome());
    assert.match((await notices(app.page)).text, /“Ours” was changed by another program/);
    assert.equal((await pageState(app.page)).count, '2 books');

    // Read back after a restart: both books, each from its own file.
    await app.restart();
    await waitForStartup(app.page);
    const ids = await app.page.evaluate(() => books.map((b) => b.id).sort());
    assert.deepEqual(ids, ['book-1', kept.slice(0, -4)].sort());
    assert.deepEqual(app.errors, []);
  } finally {
    await app.stop();
  }
});
