// The bridge between page and host: command calls, their errors, and the
// close-request hold.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, closeBrowser, waitUntil, holdsFor } from './harness.mjs';

after(closeBrowser);

const invoke = (page, command, args) =>
  page.evaluate(
    ([c, a]) => zeltoBridge.invoke(c, a).then((value) => ({ value }), (error) => ({ error })),
    [command, args],
  );

// A listener that holds every close request and counts them in
// window.closeRequests.
const holdCloseRequests = (page) =>
  page.evaluate(() => {
    window.closeRequests = 0;
    return zeltoBridge.getCurrentWindow().onCloseRequested((event) => {
      event.preventDefault();
      window.closeRequests += 1;
    });
  });

test('command calls answer values and reject with the error text', async () => {
  const app = await startApp({ path: '/__test/blank' });
  try {
    assert.deepEqual(await invoke(app.page, 'storage_configured', {}), { value: true });
    assert.deepEqual(await invoke(app.page, 'save_book', { bookId: 5, book: '{}' }), {
      error: 'invalid args `bookId` for command `save_book`: invalid type: integer `5`, expected a string',
    });
    assert.deepEqual(await invoke(app.page, 'Save_book', {}), { error: 'Command Save_book not found' });
    assert.deepEqual(await invoke(app.page, 'delete_book', new Uint8Array([1, 2])), {
      error:
        'invalid args `bookId` for command `delete_book`: command delete_book expected a value for key bookId but the IPC call used a bytes payload',
    });
    // The bridge cannot be replaced by the page.
    const replaced = await app.page.evaluate(() => {
      try {
        zeltoBridge.invoke = () => 'hijacked';
      } catch {}
      return zeltoBridge.invoke === 'hijacked';
    });
    assert.equal(replaced, false);
  } finally {
    await app.stop();
  }
});

test('every call answers: arguments that cannot be sent are refused with a text', async () => {
  const app = await startApp({ path: '/__test/blank' });
  try {
    // Each case builds its arguments in the page (functions and symbols do not cross from here).
    const cases = [
      ['a function', '({ bookId: () => 1 })', 'invalid args `bookId` for command `delete_book`: a function cannot be sent'],
      ['a symbol', '({ bookId: Symbol("id") })', 'invalid args `bookId` for command `delete_book`: a symbol cannot be sent'],
      ['a big integer', '({ bookId: 10n })', 'invalid args `bookId` for command `delete_book`: a bigint cannot be sent'],
      ['a function deep inside', '({ bookId: [{ a: [Symbol.iterator] }] })',
        'invalid args `bookId` for command `delete_book`: a symbol cannot be sent'],
      ['a function as the arguments', '(() => {})', 'invalid args for command `delete_book`: a function cannot be sent'],
      ['a value that contains itself', '(() => { const a = []; a.push(a); return { bookId: a }; })()',
        'invalid args `bookId` for command `delete_book`: the value contains itself and cannot be sent'],
      ['nesting 100,000 deep', '(() => { let v = []; for (let i = 0; i < 100000; i++) v = [v]; return { bookId: v }; })()',
        'invalid args `bookId` for command `delete_book`: the value nests too deeply to be sent'],
      ['one level past the host\'s limit', '(() => { let v = []; for (let i = 0; i < 126; i++) v = [v]; return { bookId: v }; })()',
        'invalid args `bookId` for command `delete_book`: the value nests too deeply to be sent'],
      ['a getter that throws', '({ get bookId() { throw new Error("no id here"); } })',
        'invalid args `bookId` for command `delete_book`: no id here'],
      // What JSON carries still goes to the host, which answers it.
      ['nesting up to the host\'s limit', '(() => { let v = []; for (let i = 0; i < 125; i++) v = [v]; return { bookId: v }; })()',
        'invalid args `bookId` for command `delete_book`: invalid type: sequence, expected a string'],
      ['undefined, NaN and a date', '({ bookId: new Date(0), extra: undefined, n: NaN })', 'Invalid book id'],
    ];
    for (const [what, source, error] of cases) {
      const answer = await app.page.evaluate(
        (text) => zeltoBridge.invoke('delete_book', (0, eval)(text)).then((value) => ({ value }), (error) => ({ error })),
        source,
      );
      assert.deepEqual(answer, { error }, what);
    }
  } finally {
    await app.stop();
  }
});

test('a close request is held while the page listens and ends with close_after_save', async () => {
  const app = await startApp({ path: '/__test/blank' });
  try {
    await holdCloseRequests(app.page);
    assert.equal(await app.requestClose(), true);
    assert.equal(await app.page.evaluate(() => window.closeRequests), 1);
    assert.equal(await app.closedByHost(), false);
    // The page tells the host that it took the request.
    await waitUntil(async () => !(await app.closeUntaken()));

    // The page cannot close its window on its own, only through close_after_save.
    await app.page.evaluate(() => __zeltoTestTransport({ kind: 'close-not-prevented' }));
    await app.page.evaluate(() => __zeltoTestTransport({ kind: 'close-not-prevented', token: 'guess' }));
    assert.equal(await app.closedByHost(), false);
    assert.deepEqual(await invoke(app.page, 'close_after_save', {}), { value: null });
    assert.equal(await app.closedByHost(), true);
  } finally {
    await app.stop();
  }
});

test('a listener that does not prevent the close, or no listener at all, lets the window close', async () => {
  const app = await startApp({ path: '/__test/blank' });
  try {
    const unlisten = await app.page.evaluateHandle(() => zeltoBridge.getCurrentWindow().onCloseRequested(() => {}));
    assert.equal(await app.requestClose(), true);
    await waitUntil(() => app.closedByHost());
    await app.page.evaluate((fn) => fn(), unlisten);
    const again = await startApp({ path: '/__test/blank' });
    try {
      assert.equal(await again.requestClose(), false);
      assert.equal(await again.closedByHost(), true);
    } finally {
      await again.stop();
    }
  } finally {
    await app.stop();
  }
});

// Right after input the window may still be handing keys to the page one by
// one; the close waits until the page has had every key the window took, and
// gives up on keys that never come after a few seconds.
test('a close right after input waits for the keys still on their way', async () => {
  const app = await startApp({ path: '/__test/blank' });
  try {
    await holdCloseRequests(app.page);
    const closeRequests = () => app.page.evaluate(() => window.closeRequests);
    await app.page.keyboard.press('a');
    await app.page.keyboard.press('b');
    // Scripted key events are not the window's keys and are not counted.
    await app.page.evaluate(() => dispatchEvent(new KeyboardEvent('keydown', { key: 'x' })));
    assert.equal(await app.requestClose({ keysTaken: 4 }), true);
    await holdsFor('the close waiting for the two keys still missing', async () => (await closeRequests()) === 0, 1200);
    // Waiting for keys, the page has taken the request all the same: it is
    // not busy, so a second request must not close the window without it.
    assert.equal(await app.closeUntaken(), false);
    await app.page.keyboard.press('c');
    await app.page.keyboard.press('d');
    await waitUntil(async () => (await closeRequests()) === 1);

    // A key the page never gets holds the close only for a while.
    assert.equal(await app.requestClose({ keysTaken: 5 }), true);
    await waitUntil(async () => (await closeRequests()) === 2);
  } finally {
    await app.stop();
  }
});
