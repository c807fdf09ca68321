// Writing in the real window's web engine: keys typed into a document reach
// its stored content, typing macros included, and the close saves them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDisplay, requestClose, withTestHost, pointer, openBookInWindow } from './display.mjs';

const TEXT_LINE = [600, 215]; // the first line of the open document's body

test('text typed into a document is stored when the window closes', async () => {
  const home = mkdtempSync(join(tmpdir(), 'zp-typing-'));
  const appData = join(home, 'data', 'dad.azudoviveru.zevudod');
  const scene = { id: 's-1', type: 'scene', title: 'Chapter', status: 'To Do', synopsis: '', notes: '', content: '<p>Hello</p>' };
  const book = {
    id: 'book-1', title: 'Typing', modifiedAt: 1,
    manuscript: { title: 'Typing', items: [{ id: 'f-1', type: 'folder', title: 'Part One', expanded: true, children: [scene] }] },
  };
  await withTestHost(appData, (invoke) => invoke('save_book', { bookId: 'book-1', book: JSON.stringify({ book }), passphrase: null }));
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

    const [record] = await withTestHost(appData, (invoke) => invoke('load_books', { passphrase: null }));
    const stored = JSON.parse(record).book.manuscript.items[0].children[0];
    const text = stored.content.replace(/&nbsp;|\u00a0/g, ' ');
    assert.match(text, /^<p>Hello world \u2014 typed here<\/p>$/);
    assert.ok(stored.modifiedAt > 0);
  } finally {
    x.stop();
    opened?.app.cleanup();
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
});
