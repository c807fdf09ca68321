// The shipping program against the hostile-input corpus: every payload stays
// inert in the real window, nothing outside the app's own page set is ever
// requested (a loopback log server stands in for every outside host, and is
// also the proxy for the address that lies outside 127.0.0.1), no click
// leaves the app or writes a download, and no book's file but the open one's
// changes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDisplay, startProgram, findWindow, requestClose, waitUntil, withTestHost, pointer, holdsFor } from './display.mjs';
import { hostileLibrary } from '../fixtures/hostile-corpus.mjs';
import { sealBookText } from '../fixtures/sealed-book.mjs';

const APP_ID = 'dad.azudoviveru.zevudod';

function startLogServer() {
  const requests = [];
  const server = createServer((req, res) => {
    requests.push(`${req.method} ${req.url}`);
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end('<script>fetch("/from-outside-page")</script>');
  });
  server.on('connect', (req, socket) => {
    requests.push(`CONNECT ${req.url}`);
    socket.destroy();
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, requests, port: server.address().port })));
}

// Each book file's record, read by the test host from a library holding that file alone.
async function recordsByFile(library) {
  const records = {};
  for (const name of readdirSync(library).sort()) {
    const dir = mkdtempSync(join(tmpdir(), 'zp-one-book-'));
    try {
      mkdirSync(join(dir, '.zelto-books'));
      writeFileSync(join(dir, '.zelto-books', name), readFileSync(join(library, name)));
      const [text] = await withTestHost(dir, (invoke) => invoke('load_books', { passphrase: null }));
      records[name] = JSON.parse(text).book;
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }
  return records;
}

const snapshot = (folder) => Object.fromEntries(readdirSync(folder).sort().map((name) => [name, readFileSync(join(folder, name), 'latin1')]));

test('the hostile corpus is inert in the real window and no other book changes', async () => {
  const log = await startLogServer();
  const home = mkdtempSync(join(tmpdir(), 'zp-hostile-'));
  const dataHome = join(home, 'data');
  const appData = join(dataHome, APP_ID);
  const library = join(appData, '.zelto-books');
  const downloads = join(home, 'Downloads');
  mkdirSync(downloads, { recursive: true });
  writeFileSync(join(downloads, 'covered'), 'the author\'s own file');
  const logOrigin = `http://127.0.0.1:${log.port}`;
  const corpus = hostileLibrary({ logOrigin, outsideOrigin: 'http://192.0.2.1' });
  mkdirSync(library, { recursive: true });
  for (const [name, text] of corpus) writeFileSync(join(library, name), sealBookText(text));
  const booksBefore = snapshot(library);
  const recordsBefore = await recordsByFile(library);
  const downloadsBefore = snapshot(downloads);

  const x = await startDisplay();
  const proxy = `http://127.0.0.1:${log.port}`;
  const app = startProgram({
    DISPLAY: x.display, HOME: home, XDG_DATA_HOME: dataHome, XDG_DOWNLOAD_DIR: downloads, NO_AT_BRIDGE: '1',
    http_proxy: proxy, https_proxy: proxy, HTTP_PROXY: proxy, HTTPS_PROXY: proxy, no_proxy: '127.0.0.1,localhost',
  });
  try {
    const [id] = await waitUntil(() => {
      const ids = findWindow(x.display, 'Zelto Pennet');
      return ids.length ? ids : null;
    });
    // The library restored and works: Ctrl+S saves the open book, the newest one.
    const hostileFile = join(library, 'hostile.zpb');
    const seeded = statSync(hostileFile).mtimeMs;
    await waitUntil(() => {
      execFileSync('xdotool', ['windowactivate', '--sync', id, 'key', '--clearmodifiers', 'ctrl+s'], {
        env: { ...process.env, DISPLAY: x.display },
      });
      return statSync(hostileFile).mtimeMs !== seeded;
    });
    // Clicks over the whole window, where a stored cover would catch them.
    for (const at of [[1250, 780], [640, 28], [1100, 760], [1250, 120]]) {
      await pointer(x.display, id, [{ move: at }, { down: true }, { up: true }]);
    }
    await holdsFor('the program\'s one window staying after the clicks', () => findWindow(x.display, 'Zelto Pennet').join() === id, 1500);
    requestClose(x.display, 'Zelto Pennet');
    const end = await app.ended;
    assert.equal(end.code, 0, end.stderr);

    assert.deepEqual(log.requests, [], 'nothing was requested from outside the page set');
    // The web engine's cache folder is private, like the data folder.
    assert.equal(statSync(join(app.home, 'cache', APP_ID)).mode & 0o777, 0o700);
    assert.deepEqual(snapshot(downloads), downloadsBefore);
    // A file is only ever written with its own book (a click may open a
    // book, and closing saves it), under the id of its own name.
    const booksAfter = snapshot(library);
    assert.deepEqual(Object.keys(booksAfter), Object.keys(booksBefore));
    const recordsAfter = await recordsByFile(library);
    for (const name of Object.keys(booksBefore)) {
      if (booksAfter[name] === booksBefore[name]) continue;
      assert.equal(recordsAfter[name].id, name.replace(/\.zpb$/, ''), `${name} keeps its own id`);
      assert.equal(recordsAfter[name].title, recordsBefore[name].title, `${name} keeps its own book`);
    }
    assert.equal(booksAfter['x y.zpb'], booksBefore['x y.zpb']);
    // Its document keeps its text (a click that opened the book put the
    // top-level document into a folder, which opening any book does).
    const victimDocuments = [];
    const collect = (items) => items.forEach((item) => (item.type === 'scene' ? victimDocuments.push(item) : collect(item.children ?? [])));
    collect(recordsAfter['victim.zpb'].manuscript.items);
    assert.deepEqual(victimDocuments.map((item) => [item.id, item.content]), [['v-1', '<p>victim text</p>']]);
    // The open book went back to its own file, under its own id.
    const stored = await withTestHost(appData, (invoke) => invoke('load_books', { passphrase: null }));
    const ids = stored.map((text) => JSON.parse(text).book.id).sort();
    assert.deepEqual(ids, ['claims-victim', 'hostile', 'path-id', 'twin', 'twin-a', 'victim']);
  } finally {
    app.cleanup();
    x.stop();
    log.server.close();
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
});
