// Closing the real window while its page is busy: in a long task of its own,
// or with the web engine's process stopped (SIGSTOP), so that the page
// answers nothing and is marked unresponsive. One close request must not
// lose the last typed text; a second one closes a page that never answers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDisplay, requestClose, withTestHost, pointer, openBookInWindow, findWindow, sleep, waitUntil } from './display.mjs';
import { inspectProgram } from './webview-remote.mjs';
import { holdsFor } from '../page/wait.mjs';

const TEXT_LINE = [600, 215]; // the first line of the open document's body
// The engine marks a page unresponsive about 3 s after input reaches it
// unanswered; nothing outside the program shows the mark, so the tests give
// the engine's timer this long (with room for a busy machine).
const UNRESPONSIVE_AFTER = 6000;
// How long a window must stay open after a close request that should be held.
const HELD_FOR = 1500;

// Further close requests, one a second, until the program ends: the first
// that comes once the program counts the earlier one as untaken closes it.
async function closeAgainUntilEnded(display, app) {
  await waitUntil(() => {
    if (app.watched.exit) return true;
    try {
      requestClose(display, 'Zelto Pennet');
    } catch {
      // the window went between the check and the request
    }
    return false;
  }, { interval: 1000 });
  return app.ended;
}

// The web engine's page process among the program's own processes.
function pageProcess(app) {
  const out = execFileSync('ps', ['-o', 'pid=,comm=', '-g', String(app.child.pid)], { encoding: 'utf8' });
  const line = out.split('\n').find((l) => /WebKitWebProces/.test(l));
  assert.ok(line, 'no page process found');
  return Number(line.trim().split(/\s+/)[0]);
}

async function seedBook(appData) {
  const scene = { id: 's-1', type: 'scene', title: 'Chapter', status: 'To Do', synopsis: '', notes: '', content: '<p>Hello</p>' };
  const book = {
    id: 'book-1', title: 'Busy', modifiedAt: 1,
    manuscript: { title: 'Busy', items: [{ id: 'f-1', type: 'folder', title: 'Part One', expanded: true, children: [scene] }] },
  };
  await withTestHost(appData, (invoke) => invoke('save_book', { bookId: 'book-1', book: JSON.stringify({ book }), passphrase: null }));
}

test('a close request while the page is busy waits for it, and the typed text is stored', async () => {
  const home = mkdtempSync(join(tmpdir(), 'zp-busy-'));
  const appData = join(home, 'data', 'dad.azudoviveru.zevudod');
  await seedBook(appData);
  const x = await startDisplay();
  const env = { ...process.env, DISPLAY: x.display };
  let opened;
  let stopped = null;
  try {
    opened = await openBookInWindow(x, home);
    await pointer(x.display, opened.id, [{ move: TEXT_LINE }, { down: true }, { up: true }]);
    execFileSync('xdotool', ['key', '--clearmodifiers', 'End'], { env });
    execFileSync('xdotool', ['type', '--delay', '20', ' world'], { env });
    stopped = pageProcess(opened.app);
    process.kill(stopped, 'SIGSTOP');
    // Typed while the page is busy: these keys wait for it, and no autosave can run.
    execFileSync('xdotool', ['type', '--delay', '20', ' while busy'], { env });
    await sleep(UNRESPONSIVE_AFTER);

    requestClose(x.display, 'Zelto Pennet');
    await holdsFor('the window staying open under a busy page', () => findWindow(x.display, 'Zelto Pennet').length === 1, HELD_FOR);
    process.kill(stopped, 'SIGCONT');
    stopped = null;
    const end = await opened.app.ended;
    assert.equal(end.code, 0, end.stderr);

    const [record] = await withTestHost(appData, (invoke) => invoke('load_books', { passphrase: null }));
    const stored = JSON.parse(record).book.manuscript.items[0].children[0];
    assert.match(stored.content.replace(/&nbsp;|\u00a0/g, ' '), /^<p>Hello world while busy<\/p>$/);
  } finally {
    if (stopped) process.kill(stopped, 'SIGCONT');
    x.stop();
    opened?.app.cleanup();
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
});

// A page busy in long tasks of its own still counts as responsive to the
// engine for a while; its close listener runs only once the page is free.
// The program starts with the inspector, which starts the page's long task.
async function withBookInProgram(work) {
  const home = mkdtempSync(join(tmpdir(), 'zp-long-task-'));
  const appData = join(home, 'data', 'dad.azudoviveru.zevudod');
  await seedBook(appData);
  const program = await inspectProgram({ HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache') });
  const storedText = async () => {
    const [record] = await withTestHost(appData, (invoke) => invoke('load_books', { passphrase: null }));
    return JSON.parse(record).book.manuscript.items[0].children[0].content;
  };
  try {
    await waitUntil(() => program.evaluate('document.getElementById("primary-editor").textContent').then((t) => t === 'Hello', () => false));
    await work({ program, storedText, display: program.x.display });
  } finally {
    await program.stop();
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

// Writes into the open document as typing does (the autosave is pending),
// then keeps the page busy for the given time, starting at once.
const TYPE_THEN_BUSY = (busyMs) => `
  const body = document.getElementById('primary-editor');
  body.firstElementChild.append(' world');
  body.dispatchEvent(new InputEvent('input', { bubbles: true }));
  setTimeout(() => { const end = Date.now() + ${busyMs}; while (Date.now() < end); }, 0);
  0`;

test('one close request to a page busy in a long task waits for it, and the typed text is stored', () =>
  withBookInProgram(async ({ program, storedText, display }) => {
    // The page's busy spell ends no earlier than five seconds from here:
    // a window that waited for it cannot have closed sooner.
    const busyFrom = Date.now();
    await program.evaluate(TYPE_THEN_BUSY(5000));
    requestClose(display, 'Zelto Pennet');
    const end = await program.app.ended;
    assert.ok(Date.now() - busyFrom >= 5000, 'the window closed under a busy page');
    assert.equal(end.code, 0, end.stderr);
    assert.equal(await storedText(), '<p>Hello world</p>');
  }));

test('a second close request closes a page that stays busy in a long task, and what was stored stays', () =>
  withBookInProgram(async ({ program, storedText, display }) => {
    await program.run(async () => {
      const body = document.getElementById('primary-editor');
      body.firstElementChild.append(' stored');
      body.dispatchEvent(new InputEvent('input', { bubbles: true }));
      if (!(await saveStateToStorage())) throw new Error('the save failed');
    });
    await program.evaluate(TYPE_THEN_BUSY(600000));
    requestClose(display, 'Zelto Pennet');
    await holdsFor('the window staying open after the first request', () => findWindow(display, 'Zelto Pennet').length === 1, HELD_FOR);
    const end = await closeAgainUntilEnded(display, program.app);
    assert.equal(end.code, 0, end.stderr);
    assert.equal(await storedText(), '<p>Hello stored</p>');
  }));

test('a second close request closes a page that stays busy', async () => {
  const home = mkdtempSync(join(tmpdir(), 'zp-hung-'));
  await seedBook(join(home, 'data', 'dad.azudoviveru.zevudod'));
  const x = await startDisplay();
  const env = { ...process.env, DISPLAY: x.display };
  let opened;
  try {
    opened = await openBookInWindow(x, home);
    process.kill(pageProcess(opened.app), 'SIGSTOP');
    await pointer(x.display, opened.id, [{ move: TEXT_LINE }, { down: true }, { up: true }]);
    execFileSync('xdotool', ['type', '--delay', '20', 'lost'], { env });
    await sleep(UNRESPONSIVE_AFTER);

    requestClose(x.display, 'Zelto Pennet');
    await holdsFor('the window staying open after the first request', () => findWindow(x.display, 'Zelto Pennet').length === 1, HELD_FOR);
    const end = await closeAgainUntilEnded(x.display, opened.app);
    assert.equal(end.code, 0, end.stderr);
  } finally {
    x.stop();
    opened?.app.cleanup();
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
});
