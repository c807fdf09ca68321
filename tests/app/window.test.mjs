// The shipping program in a real window: start, reach the host, close through
// the page's guard, exit statuses.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { startDisplay, startProgram, findWindow, requestClose, waitUntil, windowGeometry } from './display.mjs';

test('opens the window, reaches the host and closes through the page guard with status 0', async () => {
  const x = await startDisplay();
  const app = startProgram({ DISPLAY: x.display });
  try {
    const [id] = await waitUntil(() => {
      const ids = findWindow(x.display, 'Zelto Pennet');
      return ids.length ? ids : null;
    });
    assert.deepEqual(windowGeometry(x.display, id), { width: 1280, height: 800 });
    // The page's start-up asks the host for its storage, which writes storage.json.
    await waitUntil(() => existsSync(join(app.dataDir, 'storage.json')));
    requestClose(x.display, 'Zelto Pennet');
    const end = await app.ended;
    assert.equal(end.code, 0, end.stderr);
    assert.equal(end.stdout + end.stderr, '');
  } finally {
    app.cleanup();
    x.stop();
  }
});

test('without a display the program ends with status 101 and says why', async () => {
  const app = startProgram({ DISPLAY: '', WAYLAND_DISPLAY: '' });
  try {
    const end = await app.ended;
    assert.equal(end.code, 101);
    assert.match(end.stderr, /^error while running Zelto Pennet: /);
  } finally {
    app.cleanup();
  }
});
