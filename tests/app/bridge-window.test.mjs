// The real window's web engine: every bridge call answers, also with
// arguments it cannot carry, and an unknown nested address ends on the main
// page instead of reloading for ever.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { inspectProgram } from './webview-remote.mjs';
import { waitUntil, withTestHost } from './display.mjs';

test('odd bridge values are refused with a text and a nested unknown address reaches the main page', async () => {
  const program = await inspectProgram();
  try {
    const answers = await program.run(async () => {
      const cases = {
        function: { bookId: () => 1 },
        symbol: { bookId: Symbol('id') },
        deep: (() => {
          let v = [];
          for (let i = 0; i < 100000; i += 1) v = [v];
          return { bookId: v };
        })(),
        functionArgs: () => {},
      };
      const answers = {};
      for (const [name, args] of Object.entries(cases)) {
        const call = zeltoBridge.invoke('delete_book', args).then((value) => ({ value }), (error) => ({ error }));
        const silence = new Promise((resolve) => setTimeout(() => resolve('no answer'), 10000));
        answers[name] = await Promise.race([call, silence]);
      }
      return answers;
    });
    assert.deepEqual(answers, {
      function: { error: 'invalid args `bookId` for command `delete_book`: a function cannot be sent' },
      symbol: { error: 'invalid args `bookId` for command `delete_book`: a symbol cannot be sent' },
      deep: { error: 'invalid args `bookId` for command `delete_book`: the value nests too deeply to be sent' },
      functionArgs: { error: 'invalid args for command `delete_book`: a function cannot be sent' },
    });

    // The marker is gone once another document is shown.
    await program.evaluate('window.__beforeNavigation = true; location.href = "zelto://app/nonexistent/page"; 0');
    const landed = await waitUntil(async () => {
      const path = await program
        .evaluate('!window.__beforeNavigation && document.readyState === "complete" && location.pathname', 2000)
        .catch(() => null);
      return path === '/brevane_lite_web_application.html' ? path : null;
    }, 60000);
    assert.equal(landed, '/brevane_lite_web_application.html');
  } finally {
    await program.stop();
  }
});

// A book's record of megabytes crosses the real bridge both ways whole: the
// long text travels beside the message's arguments and the host stores it
// byte for byte, with every character JSON escapes, U+0000 and text beyond
// the basic plane.
test('a long record is stored and read back whole through the real window', async () => {
  const home = mkdtempSync(join(tmpdir(), 'zp-bridge-long-'));
  const appData = join(home, 'data', 'dad.azudoviveru.zevudod');
  const seeded = { id: 'book-1', title: 'Seeded', manuscript: { title: 'Seeded', items: [] }, modifiedAt: 1 };
  await withTestHost(appData, (invoke) => invoke('save_book', { bookId: 'book-1', book: JSON.stringify({ book: seeded }), passphrase: null }));
  // The same record is built here and in the page (the page's policy runs
  // no code made from text).
  const unit = 'Quote " back\\slash \n line \u2028 sep \u0000 nul é 🙂 ';
  const content = `<p>${unit.repeat(40000)}</p>`;
  const record = JSON.stringify({ book: { id: 'book-2', title: 'Long', manuscript: { title: 'Long', items: [{ id: 's-1', type: 'scene', title: 'One', content }] }, modifiedAt: 2 } });
  assert.ok(record.length > 1024 * 1024);
  const program = await inspectProgram({ HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache') });
  let readInWindow;
  try {
    readInWindow = await program.run(async (text) => {
      const body = `<p>${text.repeat(40000)}</p>`;
      const sent = JSON.stringify({ book: { id: 'book-2', title: 'Long', manuscript: { title: 'Long', items: [{ id: 's-1', type: 'scene', title: 'One', content: body }] }, modifiedAt: 2 } });
      await zeltoBridge.invoke('save_book', { bookId: 'book-2', book: sent, passphrase: null });
      const listing = await zeltoBridge.invoke('load_books', { passphrase: null });
      return listing.some((stored) => stored === sent);
    }, unit);
  } finally {
    await program.stop();
  }
  assert.equal(readInWindow, true, 'the window reads back the record it stored');
  const stored = await withTestHost(appData, (invoke) => invoke('load_books', { passphrase: null }));
  assert.ok(stored.includes(record), 'the stored file holds the record as it was sent');
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
});
