// The writing check and the suggestion list in the shipping program's own web
// engine, served from the program's own scheme with no network: the checker
// loads in its worker after start-up, a check underlines a misspelt word,
// and "@" offers the book's characters; undo and redo after a check, and
// after typing inside a mark, change only what the author typed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { findWindow, requestClose, waitUntil, withTestHost } from './display.mjs';
import { inspectProgram } from './webview-remote.mjs';

// Runs in the page: a book with one document and one character, then a
// check and an "@" typed at the end of the document.
async function checkAndMention() {
  const started = performance.now();
  while (!window.harperGrammarReady) {
    if (performance.now() - started > 120000) throw new Error('the checker never started');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  await window.harperGrammarReady;
  const items = [
    { id: 'f-1', type: 'folder', title: 'Part', expanded: true, children: [
      { id: 's-1', type: 'scene', title: 'One', content: '<p>\u{1F600} I will go <b>there</b> tomorow.</p><p>It ended with teh</p>' }] },
    { id: 'f-root-character-1', type: 'folder', rootSection: 'character', title: 'Characters', expanded: true, children: [
      { id: 'r-1', type: 'reference', referenceType: 'character', title: 'Emma', content: '' }] },
  ];
  restoreBookLibraryState({ books: [{ id: 'book-1', title: 'Window', modifiedAt: 1, manuscript: { title: 'Window', items } }], activeBookId: 'book-1' });
  switchMainView('editor');
  selectItem('s-1');
  await checkWritingWithHarper();
  const marks = getWritingIssueMarks().map((mark) => [mark.text, mark.kind]);
  const clean = getCleanEditorHtml(document.getElementById('primary-editor'));

  const editor = document.getElementById('primary-editor');
  editor.focus();
  getSelection().selectAllChildren(editor);
  getSelection().collapseToEnd();
  document.execCommand('insertText', false, ' @E');
  const overlay = document.getElementById('character-mention-overlay');
  const options = [...overlay.querySelectorAll('[role="option"]')].map((option) => option.textContent);
  const open = getComputedStyle(overlay).display !== 'none';
  return { marks, clean, options, open };
}

test('in the real window the shipped checker marks a misspelling and "@" offers a character', { timeout: 600000 }, async () => {
  const program = await inspectProgram();
  try {
    const result = await program.run(checkAndMention, null, 120000);
    assert.ok(result.marks.some(([text, kind]) => text === 'tomorow' && kind === 'spelling'), JSON.stringify(result.marks));
    assert.ok(result.marks.some(([text]) => text === 'teh'), JSON.stringify(result.marks));
    assert.equal(result.clean, '<p>\u{1F600} I will go <b>there</b> tomorow.</p><p>It ended with teh</p>');
    assert.deepEqual([result.open, result.options], [true, ['Emma']]);
  } finally {
    await program.stop();
  }
});

// The marks are drawn as highlights, so the engine's undo history holds only
// the author's typing: undo after a check takes back the typing and nothing
// else, redo brings it back once, and typing inside a marked word is undone
// by one press. Each step is read back from the stored book.
test('in the real window undo and redo after a check, and after typing inside a mark, touch only the typing', { timeout: 600000 }, async () => {
  const home = mkdtempSync(join(tmpdir(), 'zp-check-undo-'));
  const appData = join(home, 'data', 'dad.azudoviveru.zevudod');
  const book = { id: 'book-1', title: 'Undo', modifiedAt: 1, manuscript: { title: 'Undo', items: [{ id: 'f-1', type: 'folder', title: 'Part', expanded: true,
    children: [{ id: 's-1', type: 'scene', title: 'One', content: '<p>Start</p>' }] }] } };
  await withTestHost(appData, (invoke) => invoke('save_book', { bookId: 'book-1', book: JSON.stringify({ book }), passphrase: null }));
  const program = await inspectProgram({ HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache') });
  try {
    const env = { ...process.env, DISPLAY: program.x.display };
    const keys = (...names) => execFileSync('xdotool', ['key', '--clearmodifiers', ...names], { env });
    const type = (text) => execFileSync('xdotool', ['type', '--delay', '30', text], { env });
    const stored = async () => {
      const [record] = await withTestHost(appData, (invoke) => invoke('load_books', { passphrase: null }));
      return JSON.parse(record).book.manuscript.items[0].children[0].content.replace(/&nbsp;|\u00a0/g, ' ');
    };
    const expectStored = async (label, expected) => {
      let last;
      try {
        await waitUntil(async () => (last = await stored()) === expected);
      } catch {
        assert.fail(`${label}: stored ${JSON.stringify(last)}, expected ${JSON.stringify(expected)}`);
      }
    };
    const check = () => program.run(async () => {
      await checkWritingWithHarper();
      return getWritingIssueMarks().map((mark) => mark.text);
    }, null, 120000);

    const highlights = await program.run(async () => {
      const holds = (test) => { try { return test(); } catch { return false; } };
      const until = async (check) => { const end = Date.now() + 120000; while (!holds(check)) { if (Date.now() > end) throw new Error(`timed out waiting in the page for ${check}`); await new Promise((r) => setTimeout(r, 50)); } };
      // Start-up shows the library last: the book is opened once it has ended.
      await until(() => findBook('book-1') && document.getElementById('app-loading').style.display === 'none');
      await openBook('book-1');
      selectItem('s-1');
      await until(() => window.harperGrammarReady);
      await window.harperGrammarReady;
      const body = document.getElementById('primary-editor');
      await until(() => body.isContentEditable);
      body.focus();
      return typeof CSS.highlights === 'object' && typeof Highlight === 'function';
    });
    assert.equal(highlights, true, 'the window\'s engine draws highlights');
    const [id] = findWindow(program.x.display, 'Zelto Pennet');
    execFileSync('xdotool', ['windowactivate', '--sync', id], { env });

    keys('ctrl+a');
    type('Hello there teh world.');
    await expectStored('typed', '<p>Hello there teh world.</p>');
    assert.ok((await check()).includes('teh'));
    keys('ctrl+z');
    await expectStored('typing undone after the check', '<p>Start</p>');
    keys('ctrl+y');
    await expectStored('typing redone', '<p>Hello there teh world.</p>');

    assert.ok((await check()).includes('teh'));
    await program.run(async () => {
      const text = document.getElementById('primary-editor').querySelector('p').firstChild;
      getSelection().collapse(text, text.data.indexOf('teh') + 2);
    });
    type('x');
    await expectStored('typed in the mark', '<p>Hello there texh world.</p>');
    keys('ctrl+z');
    await expectStored('typing in the mark undone by one press', '<p>Hello there teh world.</p>');
    requestClose(program.x.display, 'Zelto Pennet');
    assert.equal((await program.app.ended).code, 0);
    assert.equal(await stored(), '<p>Hello there teh world.</p>');
  } finally {
    await program.stop();
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
});
