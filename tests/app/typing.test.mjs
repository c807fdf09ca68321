// Writing in the real window's web engine: keys typed into a document reach
// its stored content, typing macros included, and the close saves them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDisplay, requestClose, withTestHost, pointer, openBookInWindow, waitUntil, findWindow } from './display.mjs';
import { inspectProgram } from './webview-remote.mjs';

const TEXT_LINE = [600, 215]; // the first line of the open document's body

const scene = (id, content) => ({ id, type: 'scene', title: 'Chapter', status: 'To Do', synopsis: '', notes: '', content });

// A home folder whose library holds one book with one document (or the given ones).
async function homeWithOneBook(prefix, scenes = [scene('s-1', '<p>Hello</p>')]) {
  const home = mkdtempSync(join(tmpdir(), prefix));
  const appData = join(home, 'data', 'dad.azudoviveru.zevudod');
  const book = {
    id: 'book-1', title: 'Typing', modifiedAt: 1,
    manuscript: { title: 'Typing', items: [{ id: 'f-1', type: 'folder', title: 'Part One', expanded: true, children: scenes }] },
  };
  await withTestHost(appData, (invoke) => invoke('save_book', { bookId: 'book-1', book: JSON.stringify({ book }), passphrase: null }));
  return { home, appData };
}

async function storedDocument(appData, index = 0) {
  const [record] = await withTestHost(appData, (invoke) => invoke('load_books', { passphrase: null }));
  return JSON.parse(record).book.manuscript.items[0].children[index];
}

// Runs in the page: once start-up has ended (the stored book restored and
// the loading overlay gone: start-up shows the library last, which would
// hide a document opened before), opens the book at one of its documents
// and puts the caret at the end of the focused body.
async function openDocumentInPage(itemId) {
  const holds = (check) => { try { return check(); } catch { return false; } };
  const until = async (check) => { const end = Date.now() + 120000; while (!holds(check)) { if (Date.now() > end) throw new Error(`timed out waiting in the page for ${check}`); await new Promise((r) => setTimeout(r, 50)); } };
  await until(() => findBook('book-1') && document.getElementById('app-loading').style.display === 'none');
  await openBook('book-1');
  selectItem(itemId);
  const body = document.getElementById('primary-editor');
  await until(() => body.isContentEditable);
  body.focus();
  const range = document.createRange();
  range.selectNodeContents(body);
  range.collapse(false);
  getSelection().removeAllRanges();
  getSelection().addRange(range);
}

test('text typed into a document is stored when the window closes', async () => {
  const { home, appData } = await homeWithOneBook('zp-typing-');
  const x = await startDisplay();
  let opened;
  try {
    opened = await openBookInWindow(x, home);
    await pointer(x.display, opened.id, [{ move: TEXT_LINE }, { down: true }, { up: true }]);
    const env = { ...process.env, DISPLAY: x.display };
    execFileSync('xdotool', ['key', '--clearmodifiers', 'End'], { env });
    execFileSync('xdotool', ['type', '--delay', '20', ' world -- typed here'], { env });
    requestClose(x.display, 'Zelto Pennet');
    assert.equal((await opened.app.ended).code, 0);

    const stored = await storedDocument(appData);
    const text = stored.content.replace(/&nbsp;|\u00a0/g, ' ');
    assert.match(text, /^<p>Hello world \u2014 typed here<\/p>$/);
    assert.ok(stored.modifiedAt > 0);
  } finally {
    x.stop();
    opened?.app.cleanup();
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
});

// Keys still queued for a slow page when the close request arrives reach the
// document before the close saves it: each key here keeps the page busy for
// 20 ms, twenty times as long as the keys are apart, so most of them are
// still waiting in the web engine when the window is asked to close right
// after the last one is typed (and a busy machine, which slows the page
// further, still lets it take them all within the close's wait for keys).
// Keys with Shift and Ctrl are among them: the page sees their modifiers'
// own presses too.
test('keys still on their way to a slow page are stored by a close that follows them at once', async () => {
  const { home, appData } = await homeWithOneBook('zp-typing-queued-');
  const program = await inspectProgram({ HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache') });
  try {
    await program.run(openDocumentInPage, 's-1');
    await program.run(async () => {
      addEventListener('keydown', () => { const end = performance.now() + 20; while (performance.now() < end); }, true);
    });
    const env = { ...process.env, DISPLAY: program.x.display };
    const [id] = findWindow(program.x.display, 'Zelto Pennet');
    execFileSync('xdotool', ['windowactivate', '--sync', id], { env });
    execFileSync('xdotool', ['type', '--delay', '1', 'abcdefghijklm'], { env });
    execFileSync('xdotool', ['key', '--delay', '1', 'shift+n', 'ctrl+End', 'o', 'shift+p'], { env });
    execFileSync('xdotool', ['type', '--delay', '1', 'qrstuvwxyz'], { env });
    requestClose(program.x.display, 'Zelto Pennet');
    assert.equal((await program.app.ended).code, 0);
    const stored = await storedDocument(appData);
    assert.match(stored.content.replace(/&nbsp;|\u00a0/g, ' '), /^<p>HelloabcdefghijklmNoPqrstuvwxyz<\/p>$/);
  } finally {
    await program.stop();
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
});

// A crash while the author types on and on loses at most about the last
// second: the program is killed (SIGKILL) a few seconds into typing without a
// pause, and the document read back from disk holds at least what the page
// had LOSS_BOUND_MS before the kill (a second of waiting for the write, and
// the write itself on a busy machine).
const LOSS_BOUND_MS = 2500;

test('a kill during continuous typing loses at most about the last second of it', async () => {
  for (const typingMs of [4000, 5500]) {
    const { home, appData } = await homeWithOneBook('zp-typing-kill-');
    const program = await inspectProgram({ HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache') });
    let typist = null;
    try {
      await program.run(openDocumentInPage, 's-1');
      // The page's own record of its text as the keys arrive.
      await program.run(async () => {
        const body = document.getElementById('primary-editor');
        window.__typed = [[Date.now(), body.textContent]];
        body.addEventListener('input', () => window.__typed.push([Date.now(), body.textContent]));
      });
      const env = { ...process.env, DISPLAY: program.x.display };
      const [id] = findWindow(program.x.display, 'Zelto Pennet');
      execFileSync('xdotool', ['windowactivate', '--sync', id], { env });
      const keys = 'abcdefghij'.repeat(100);
      typist = spawn('xdotool', ['type', '--delay', '40', keys], { env, stdio: 'ignore' });
      // Keys for typingMs by the page's record, however slowly they come.
      await waitUntil(() => program.evaluate(`window.__typed.length > 3 && Date.now() - window.__typed[1][0] >= ${typingMs}`), 120000);
      const typed = JSON.parse(await program.evaluate('JSON.stringify(window.__typed)'));
      const killedAt = Date.now();
      program.app.kill('SIGKILL');
      await program.app.ended;
      typist.kill();

      const stored = (await storedDocument(appData)).content;
      const storedText = stored.replace(/<[^>]*>/g, '');
      // Keys go on reaching the page, and a write may end, between the page's
      // record read above and the kill: what is stored is a beginning of the
      // whole text typed, which may run past that record.
      assert.ok(`${typed[0][1]}${keys}`.startsWith(storedText), `what is stored is what was typed: ${storedText}`);
      const [, dueText] = typed.filter(([at]) => at <= killedAt - LOSS_BOUND_MS).pop() ?? typed[0];
      assert.ok(storedText.length >= dueText.length,
        `typed ${typingMs} ms, the kill lost more than ${LOSS_BOUND_MS} ms: ${storedText.length} characters stored, ${dueText.length} typed by then`);
    } finally {
      typist?.kill();
      await program.stop();
      rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    }
  }
});

// The engine's own key bindings would make Ctrl+B, Ctrl+I and Ctrl+U format
// any editable element: in the split screen's second editor they format
// nothing, and what is typed next is stored as plain text.
test('Ctrl+B, Ctrl+I and Ctrl+U format nothing in the second editor', async () => {
  const { home, appData } = await homeWithOneBook('zp-typing-second-', [scene('s-1', '<p>Hello</p>'), scene('s-2', '<p>Other</p>')]);
  const program = await inspectProgram({ HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache') });
  try {
    const env = { ...process.env, DISPLAY: program.x.display };
    const [id] = findWindow(program.x.display, 'Zelto Pennet');
    execFileSync('xdotool', ['windowsize', '--sync', id, '1400', '900'], { env });
    await program.run(openDocumentInPage, 's-1');
    await program.run(async () => {
      const holds = (check) => { try { return check(); } catch { return false; } };
      const until = async (check) => { const end = Date.now() + 120000; while (!holds(check)) { if (Date.now() > end) throw new Error(`timed out waiting in the page for ${check}`); await new Promise((r) => setTimeout(r, 50)); } };
      toggleSplitScreen();
      const select = document.getElementById('secondary-scene-select');
      select.value = 's-2';
      select.dispatchEvent(new Event('change', { bubbles: true }));
      const second = document.getElementById('secondary-editor');
      await until(() => second.isContentEditable && second.textContent === 'Other');
      second.focus();
      getSelection().selectAllChildren(second.firstChild);
    });
    execFileSync('xdotool', ['windowactivate', '--sync', id], { env });
    execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+b', 'ctrl+i', 'ctrl+u', 'End'], { env });
    execFileSync('xdotool', ['type', '--delay', '20', '!'], { env });
    await waitUntil(() => program.evaluate("findItemById('s-2').content").then((content) => content.includes('!')));
    requestClose(program.x.display, 'Zelto Pennet');
    assert.equal((await program.app.ended).code, 0);
    assert.equal((await storedDocument(appData, 1)).content, '<p>Other!</p>');
  } finally {
    await program.stop();
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
});

// A body-wide change is outside the engine's own undo history: Ctrl+Z takes
// it back (loose text keeps no wrapper) instead of older typing. Each step is
// read back from the stored book.
test('Ctrl+Z after a body-wide change takes back the change, not the typing before it', async () => {
  const { home, appData } = await homeWithOneBook('zp-typing-format-', [scene('s-1', 'Hello')]);
  const program = await inspectProgram({ HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache') });
  try {
    const env = { ...process.env, DISPLAY: program.x.display };
    const keys = (...names) => execFileSync('xdotool', ['key', '--clearmodifiers', ...names], { env });
    const stored = async () => (await storedDocument(appData)).content.replace(/&nbsp;|\u00a0/g, ' ');
    const expectStored = async (label, check) => {
      let last;
      try {
        await waitUntil(async () => check((last = await stored())));
      } catch {
        assert.fail(`${label}: stored ${JSON.stringify(last)}`);
      }
    };
    await program.run(openDocumentInPage, 's-1');
    const [id] = findWindow(program.x.display, 'Zelto Pennet');
    execFileSync('xdotool', ['windowactivate', '--sync', id], { env });
    execFileSync('xdotool', ['type', '--delay', '30', ' world'], { env });
    await expectStored('typed', (content) => content === 'Hello world');
    await program.run(async () => setEditorFontSize('24px'));
    await expectStored('formatted', (content) => /^<div style="[^"]*font-size: 24px;[^"]*">Hello world<\/div>$/.test(content));
    keys('ctrl+z');
    await expectStored('change undone', (content) => content === 'Hello world');
    // The engine may have dropped its step for the typing once the text was
    // moved into the wrapper and back: a further Ctrl+Z then takes back the
    // typing or nothing, and never leaves anything else behind.
    keys('ctrl+z');
    await program.evaluate('0');
    requestClose(program.x.display, 'Zelto Pennet');
    assert.equal((await program.app.ended).code, 0);
    assert.match(await stored(), /^Hello( world)?$/);
  } finally {
    await program.stop();
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
});
