// The split screen's second editor never loses or misplaces text: the same
// document in both editors, no document chosen, the open book changing under
// it, and its own editable state.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { closeBrowser, waitUntil } from './harness.mjs';
import { openBookInEditor, itemsWithRoots, storedManuscript, BOOK_ID } from './editor-helpers.mjs';

after(closeBrowser);

const ITEMS = itemsWithRoots([{ id: 'f-1', type: 'folder', title: 'Act I', expanded: true, children: [
  { id: 's-1', type: 'scene', title: 'One', content: '<p>one</p>' },
  { id: 's-2', type: 'scene', title: 'Two', content: '<p>two<img src=x onerror="window.__pwned=1"></p>' }] }]);

async function openSplit() {
  const app = await openBookInEditor(ITEMS);
  await app.page.setViewportSize({ width: 1400, height: 900 });
  await app.page.locator('#btn-split-screen').click();
  return app;
}

const chooseSecondary = (page, id) => page.evaluate((value) => {
  const select = document.getElementById('secondary-scene-select');
  select.value = value;
  select.dispatchEvent(new Event('change', { bubbles: true }));
}, id);

const secondary = (page) => page.evaluate(() => ({
  title: document.getElementById('secondary-title').textContent,
  html: document.getElementById('secondary-editor').innerHTML,
  editable: document.getElementById('secondary-editor').getAttribute('contenteditable'),
  list: [...document.getElementById('secondary-scene-select').options].map((option) => option.value || option.textContent).join(' | '),
  chosen: document.getElementById('secondary-scene-select').value,
}));

async function typeAtEnd(page, selector, text) {
  await page.evaluate((sel) => {
    const editor = document.querySelector(sel);
    editor.focus();
    const range = document.createRange();
    range.selectNodeContents(editor);
    range.collapse(false);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
  }, selector);
  await page.keyboard.type(text);
}

const storedContent = async (page, id, bookId = BOOK_ID) => {
  const manuscript = await storedManuscript(page, bookId);
  return manuscript.items[0].children.find((child) => child.id === id).content;
};
const settled = (page) => waitUntil(async () => (await page.evaluate(() => document.getElementById('save-indicator-text').textContent)) === 'Saved');

test('with no document chosen the second editor is empty and takes no input', async () => {
  const app = await openSplit();
  try {
    const page = app.page;
    const placeholder = { title: 'Select a document', html: '', editable: 'false', list: 'Select document to compare... | s-1 | s-2', chosen: '' };
    assert.deepEqual(await secondary(page), placeholder);
    await chooseSecondary(page, 's-2');
    const shown = await secondary(page);
    assert.equal(shown.title, 'Two');
    assert.equal(shown.html, '<p>two</p>', 'loaded through the same cleaning as the main editor');
    assert.equal(shown.editable, 'true');
    await chooseSecondary(page, '');
    assert.deepEqual(await secondary(page), placeholder);
    await page.locator('#secondary-editor').click({ force: true });
    await page.keyboard.type('lost?');
    assert.equal((await secondary(page)).html, '');
    assert.equal(await page.evaluate(() => window.__pwned ?? null), null);
  } finally {
    await app.stop();
  }
});

test('the same document in both editors: each edit refreshes the other, and reopening reloads', async () => {
  const app = await openSplit();
  try {
    const page = app.page;
    await chooseSecondary(page, 's-1');
    await typeAtEnd(page, '#secondary-editor', ' from right');
    assert.equal(await page.evaluate(() => document.getElementById('primary-editor').innerHTML), '<p>one from right</p>');
    // The main editor's counts follow the text it shows.
    assert.equal(await page.evaluate(() => document.getElementById('editor-word-count').textContent), '3 words');
    await typeAtEnd(page, '#primary-editor', ' and left');
    // The main editor's keys reach the document a moment after they are typed.
    await waitUntil(async () => (await secondary(page)).html === '<p>one from right and left</p>');
    await settled(page);
    assert.equal(await storedContent(page, 's-1'), '<p>one from right and left</p>');
    // Closed, the document changes in the main editor; reopened, the second
    // editor shows the stored text, and typing there keeps both edits.
    await page.locator('#btn-split-screen').click();
    await typeAtEnd(page, '#primary-editor', '!');
    await page.locator('#btn-split-screen').click();
    assert.equal((await secondary(page)).html, '<p>one from right and left!</p>');
    await typeAtEnd(page, '#secondary-editor', '?');
    await settled(page);
    assert.equal(await storedContent(page, 's-1'), '<p>one from right and left!?</p>');
  } finally {
    await app.stop();
  }
});

test('the second editor is editable when its own document exists, whatever the main editor shows', async () => {
  const app = await openSplit();
  try {
    const page = app.page;
    await chooseSecondary(page, 's-2');
    await page.evaluate(() => selectItem('f-1'));
    assert.equal(await page.evaluate(() => document.getElementById('primary-editor').getAttribute('contenteditable')), 'false');
    assert.equal((await secondary(page)).editable, 'true');
    await typeAtEnd(page, '#secondary-editor', 'x');
    // A paste inserts plain text only, and is stored.
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.setData('text/html', '<img src="https://example.invalid/t.png"><b>y</b>');
      data.setData('text/plain', 'y');
      document.getElementById('secondary-editor').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await settled(page);
    assert.equal(await storedContent(page, 's-2'), '<p>twoxy</p>');
  } finally {
    await app.stop();
  }
});

test('deleting the shown document or changing the open book resets the second editor', async () => {
  const app = await openSplit();
  try {
    const page = app.page;
    await chooseSecondary(page, 's-2');
    await page.evaluate(() => { askToDeleteItem('s-2'); confirmDeleteItem(); });
    assert.deepEqual(await secondary(page), { title: 'Select a document', html: '', editable: 'false', list: 'Select document to compare... | s-1', chosen: '' });

    // A copy keeps every item id: the second editor must not write the old
    // book's document into the copy.
    await chooseSecondary(page, 's-1');
    await settled(page);
    await page.evaluate((id) => copyBook(id), BOOK_ID);
    await waitUntil(() => page.evaluate((id) => activeBookId !== id && activeBookId !== null, BOOK_ID));
    const copyId = await page.evaluate(() => activeBookId);
    assert.deepEqual(await secondary(page), { title: 'Select a document', html: '', editable: 'false', list: 'Select document to compare... | s-1', chosen: '' });
    await page.locator('#secondary-editor').click({ force: true });
    await page.keyboard.type('stale');
    await page.evaluate(() => onSecondaryContentChange());
    await settled(page);
    assert.equal(await storedContent(page, 's-1', copyId), '<p>one</p>');
    assert.equal(await storedContent(page, 's-1', BOOK_ID), '<p>one</p>');
    // Reset to the sample keeps the id s-1 as well.
    await chooseSecondary(page, 's-1');
    page.once('dialog', (dialog) => dialog.accept());
    await page.evaluate(() => resetToSampleData());
    assert.equal((await secondary(page)).editable, 'false');
    assert.equal((await secondary(page)).chosen, '');
  } finally {
    await app.stop();
  }
});
