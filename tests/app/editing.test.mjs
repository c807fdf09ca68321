// Editing in the real window: undo and redo on the keyboard in the document
// body, its title and a text area, typing macros and deletions included, and
// Undo in the context menu; the page's confirms and alerts as the
// application's own dialogs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, renameSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDisplay, requestClose, withTestHost, pointer, openBookInWindow, waitUntil, holdsFor } from './display.mjs';
import { BOUND, waitFor } from '../page/wait.mjs';

// Window coordinates of the open book's workspace.
const BODY_LINE = [600, 213];
const TITLE = [500, 158];
const SCRATCHPAD = [1136, 535];
const RESET_SAMPLE = [168, 780];

// Whether one of the program's menus is shown: a mapped window of the
// program's class right under the root (its own window sits in the window
// manager's frame).
function contextMenuShown(env) {
  const quiet = { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] };
  try {
    return execFileSync('xwininfo', ['-root', '-children'], quiet).split('\n')
      .map((line) => /^\s+(0x[0-9a-f]+) "zelto-pennet": \("zelto-pennet"/.exec(line)?.[1])
      .some((id) => id && /Map State: IsViewable/.test(execFileSync('xwininfo', ['-id', id], quiet)));
  } catch {
    return false;
  }
}

const scene = (id, title, content) => ({ id, type: 'scene', title, status: 'To Do', synopsis: '', notes: '', content });

// Starts the program on one stored book, opens it, and runs the work with
// keyboard helpers and the book as stored; ends everything it started.
async function withOpenBook(work) {
  const home = mkdtempSync(join(tmpdir(), 'zp-editing-'));
  const appData = join(home, 'data', 'dad.azudoviveru.zevudod');
  const book = {
    id: 'book-1', title: 'Editing', modifiedAt: 1,
    manuscript: { title: 'Editing', items: [{ id: 'f-1', type: 'folder', title: 'Part One', expanded: true,
      children: [scene('s-1', 'Chapter', '<p>Hello</p>'), scene('s-2', 'Second', '<p>Other</p>')] }] },
  };
  await withTestHost(appData, (invoke) => invoke('save_book', { bookId: 'book-1', book: JSON.stringify({ book }), passphrase: null }));
  const x = await startDisplay();
  let opened;
  try {
    opened = await openBookInWindow(x, home);
    const env = { ...process.env, DISPLAY: x.display };
    const tools = {
      x, opened, appData,
      key: (...keys) => execFileSync('xdotool', ['key', '--clearmodifiers', ...keys], { env }),
      type: (text) => execFileSync('xdotool', ['type', '--delay', '30', text], { env }),
      click: (at) => pointer(x.display, opened.id, [{ move: at }, { down: true }, { up: true }]),
      // A right click; resolves once the context menu is shown.
      rightClick: async (at) => {
        await pointer(x.display, opened.id, [{ move: at }]);
        execFileSync('xdotool', ['click', '3'], { env });
        await waitUntil(() => contextMenuShown(env));
      },
      visibleWindows: () => {
        try {
          // A window may go between the search and the name query.
          const quiet = { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] };
          return execFileSync('xdotool', ['search', '--onlyvisible', '--name', '.'], quiet)
            .trim().split('\n').filter(Boolean)
            .map((id) => execFileSync('xdotool', ['getwindowname', id], quiet).trim());
        } catch {
          return [];
        }
      },
    };
    await withTestHost(appData, async (invoke) => {
      tools.stored = async () => JSON.parse((await invoke('load_books', { passphrase: null }))[0]).book;
      // Waits until the stored book shows what the step should have led to.
      tools.expectStored = async (label, check) => {
        let last;
        try {
          await waitUntil(async () => check((last = await tools.stored())));
        } catch (error) {
          assert.fail(`${label}: the stored book never matched; last: ${JSON.stringify(last?.manuscript.items[0].children)} (${error.message})`);
        }
      };
      await work(tools);
    });
    requestClose(x.display, 'Zelto Pennet');
    assert.equal((await opened.app.ended).code, 0);
  } finally {
    x.stop();
    opened?.app.cleanup();
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

const first = (book) => book.manuscript.items[0].children[0];
const plain = (html) => html.replace(/&nbsp;|\u00a0/g, ' ');

test('Ctrl+Z undoes and Ctrl+Shift+Z or Ctrl+Y redo typing, a typing macro and a deletion in every field', async () => {
  await withOpenBook(async ({ key, type, click, rightClick, expectStored }) => {
    await click(BODY_LINE);
    key('End');
    type(' world');
    await expectStored('typed', (b) => first(b).content === '<p>Hello world</p>');
    key('ctrl+z');
    await expectStored('typing undone', (b) => first(b).content === '<p>Hello</p>');
    key('ctrl+shift+z');
    await expectStored('typing redone', (b) => first(b).content === '<p>Hello world</p>');

    type(' x-- ');
    await expectStored('macro replaced', (b) => plain(first(b).content) === '<p>Hello world x\u2014 </p>');
    key('ctrl+z');
    await expectStored('macro undone', (b) => first(b).content === '<p>Hello world x--</p>');
    key('ctrl+y');
    await expectStored('macro redone', (b) => plain(first(b).content) === '<p>Hello world x\u2014 </p>');

    key('BackSpace', 'BackSpace', 'BackSpace');
    await expectStored('deleted', (b) => plain(first(b).content) === '<p>Hello world </p>');
    key('ctrl+z');
    await expectStored('deletion undone', (b) => plain(first(b).content) === '<p>Hello world x\u2014 </p>');

    await click(TITLE);
    key('End');
    type('s');
    await expectStored('title typed', (b) => first(b).title === 'Chapters');
    key('ctrl+z');
    await expectStored('title undone', (b) => first(b).title === 'Chapter');
    key('ctrl+y');
    await expectStored('title redone', (b) => first(b).title === 'Chapters');

    await click(SCRATCHPAD);
    type('note');
    await expectStored('notes typed', (b) => first(b).notes === 'note');
    key('ctrl+z');
    await expectStored('notes undone', (b) => first(b).notes === '');
    key('ctrl+shift+z');
    await expectStored('notes redone', (b) => first(b).notes === 'note');

    // The context menu over editable text starts with Undo.
    await click(BODY_LINE);
    key('End');
    type('!');
    await expectStored('typed for the menu', (b) => plain(first(b).content) === '<p>Hello world x\u2014 !</p>');
    await rightClick(BODY_LINE);
    key('Down', 'Return');
    await expectStored('undone from the menu', (b) => plain(first(b).content) === '<p>Hello world x\u2014 </p>');
  });
});

test('confirms and alerts are the application\'s own dialogs, titled with its name', async () => {
  await withOpenBook(async ({ key, type, click, visibleWindows, stored, appData, x, opened }) => {
    const dialogShown = () => waitFor('the dialog beside the window', () => {
      const names = visibleWindows();
      return names.length === 2 && names.every((name) => name === 'Zelto Pennet');
    }, { timeout: BOUND.window, interval: 50, detail: () => `the windows shown: ${JSON.stringify(visibleWindows())}` });
    const dialogGone = () => waitUntil(() => visibleWindows().length === 1);

    // The reset's confirmation: Escape and Enter decline (Cancel is the
    // default), its OK button accepts.
    for (const answer of ['Escape', 'Return']) {
      await click(RESET_SAMPLE);
      await dialogShown();
      key(answer);
      await dialogGone();
      await holdsFor(`the book's title kept after ${answer}`, async () => (await stored()).title === 'Editing', 500);
    }
    await click(RESET_SAMPLE);
    await dialogShown();
    key('alt+o');
    await dialogGone();
    await waitUntil(async () => (await stored()).title === 'The Silent Algorithm');

    // A close whose save fails keeps the window open and says so in an alert.
    await click(BODY_LINE);
    key('End');
    type('!');
    const library = join(appData, '.zelto-books');
    renameSync(library, `${library}-away`);
    writeFileSync(library, 'not a folder');
    requestClose(x.display, 'Zelto Pennet');
    await dialogShown();
    key('Return');
    await dialogGone();
    rmSync(library);
    renameSync(`${library}-away`, library);
    assert.equal(opened.app.child.exitCode, null);
  });
});
