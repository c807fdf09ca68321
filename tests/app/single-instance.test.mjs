// One instance per data folder: a second start on the same folder brings the
// first window forward and writes nothing; another data folder gets a window
// of its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDisplay, startProgram, startSessionBus, findWindow, requestClose, waitUntil } from './display.mjs';

const TITLE = 'Zelto Pennet';

function visibleWindows(display) {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${TITLE}$`], {
      env: { ...process.env, DISPLAY: display },
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'ignore'],
    })
      .trim()
      .split('\n')
      .filter(Boolean);
  } catch {
    return [];
  }
}

// Every file of the data folder with its size and change time; the web
// engine's own folder belongs to the running window's engine.
function snapshot(folder) {
  const entries = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir).sort()) {
      const path = join(dir, name);
      if (path === join(folder, 'webview')) continue;
      const info = statSync(path);
      entries.push(`${path.slice(folder.length)} ${info.size} ${info.mtimeMs} ${info.ctimeMs}`);
      if (info.isDirectory()) walk(path);
    }
  };
  walk(folder);
  return entries;
}

// The data folder's snapshot once the running window has stopped writing
// to it: the same a second apart.
async function settledSnapshot(folder) {
  let last = null;
  return waitUntil(() => {
    const now = snapshot(folder);
    const settled = last !== null && now.join('\n') === last.join('\n');
    last = now;
    return settled && now;
  }, { interval: 1000 });
}

test('a second start on the same data folder brings the first window forward and touches nothing', async () => {
  const home = mkdtempSync(join(tmpdir(), 'zp-one-instance-'));
  const x = await startDisplay();
  const bus = await startSessionBus(home);
  // Without a data home of its own the program uses the usual one under HOME.
  const env = (data) => ({
    DISPLAY: x.display,
    DBUS_SESSION_BUS_ADDRESS: bus.address,
    HOME: home,
    XDG_DATA_HOME: data ? join(home, data) : '',
    XDG_CACHE_HOME: join(home, 'cache'),
  });
  const started = [];
  const start = (data) => {
    const app = startProgram(env(data));
    started.push(app);
    return app;
  };
  try {
    const first = start(null);
    const dataDir = join(home, '.local', 'share', 'dad.azudoviveru.zevudod');
    const [id] = await waitUntil(() => {
      const ids = findWindow(x.display, TITLE);
      return ids.length ? ids : null;
    });
    await waitUntil(() => existsSync(join(dataDir, 'storage.json')));
    // The usual data folder's instance is known by the identifier, which names the desktop entry.
    const names = execFileSync('dbus-send', [`--bus=${bus.address}`, '--print-reply', '--dest=org.freedesktop.DBus',
      '/org/freedesktop/DBus', 'org.freedesktop.DBus.ListNames'], { encoding: 'utf8' });
    assert.match(names, /string "dad\.azudoviveru\.zevudod"/);
    execFileSync('xdotool', ['windowminimize', id], { env: { ...process.env, DISPLAY: x.display } });
    await waitUntil(() => visibleWindows(x.display).length === 0);
    const before = await settledSnapshot(dataDir);

    const second = start(null);
    const end = await second.ended;
    assert.equal(end.code, 0, end.stderr);
    assert.equal(end.stdout + end.stderr, '');
    assert.deepEqual(await waitUntil(() => {
      const shown = visibleWindows(x.display);
      return shown.length ? shown : null;
    }), [id]);
    assert.deepEqual(findWindow(x.display, TITLE), [id]);
    assert.deepEqual(snapshot(dataDir), before);

    // Another data folder is another library: it opens a window of its own.
    const other = start('other-data');
    await waitUntil(() => findWindow(x.display, TITLE).length === 2);
    for (const app of [first, other]) assert.equal(app.child.exitCode, null);
    requestClose(x.display, TITLE);
    await waitUntil(() => findWindow(x.display, TITLE).length === 1);
    requestClose(x.display, TITLE);
    for (const app of [first, other]) assert.equal((await app.ended).code, 0);
  } finally {
    for (const app of started) app.cleanup();
    bus.stop();
    x.stop();
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
});

test('without a session bus a second start says the library is open elsewhere and touches nothing', async () => {
  const home = mkdtempSync(join(tmpdir(), 'zp-one-instance-'));
  const x = await startDisplay();
  // An address where no bus listens: neither start can find the other there.
  const env = {
    DISPLAY: x.display,
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(home, 'no-bus')}`,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
  };
  const started = [];
  try {
    const first = startProgram(env);
    started.push(first);
    const dataDir = join(home, 'data', 'dad.azudoviveru.zevudod');
    const [id] = await waitUntil(() => {
      const ids = findWindow(x.display, TITLE);
      return ids.length ? ids : null;
    });
    await waitUntil(() => existsSync(join(dataDir, 'storage.json')));
    const before = await settledSnapshot(dataDir);

    const second = startProgram(env);
    started.push(second);
    // Its message, titled like the program, comes up beside the window.
    const message = await waitUntil(() => findWindow(x.display, TITLE).find((w) => w !== id));
    assert.deepEqual(snapshot(dataDir), before);
    execFileSync('wmctrl', ['-i', '-c', `0x${Number(message).toString(16)}`], { env: { ...process.env, DISPLAY: x.display } });
    const end = await second.ended;
    assert.equal(end.code, 0, end.stderr);
    assert.deepEqual(findWindow(x.display, TITLE), [id]);
    assert.deepEqual(snapshot(dataDir), before);

    requestClose(x.display, TITLE);
    assert.equal((await first.ended).code, 0);
  } finally {
    for (const app of started) app.cleanup();
    x.stop();
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
});
