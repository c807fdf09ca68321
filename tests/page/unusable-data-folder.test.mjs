// A data folder that cannot be made (the data home lies under a file): the
// page starts all the same, with the real command bodies answering why.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, closeBrowser, waitUntil } from './harness.mjs';
import { waitForStartup, pageState } from './page-helpers.mjs';

after(closeBrowser);

test('with no usable data folder the library says storage is not ready, storage commands give the reason, and closing works', async () => {
  const home = mkdtempSync(join(tmpdir(), 'zp-unusable-'));
  writeFileSync(join(home, 'file'), 'not a folder');
  const app = await startApp({ dataDir: join(home, 'file', 'data', 'dad.azudoviveru.zevudod') });
  try {
    await waitForStartup(app.page);
    const state = await pageState(app.page);
    assert.equal(state.grid, 'Your encrypted library is being prepared. Please try again.');
    assert.equal(state.libraryRecoveryError, '');
    assert.deepEqual(app.errors, []);

    const answers = await app.page.evaluate(async () => {
      const ask = (command, args) => zeltoBridge.invoke(command, args).then((v) => ({ value: v }), (e) => ({ error: e }));
      return {
        configured: await ask('storage_configured'),
        folder: await ask('storage_folder'),
        load: await ask('load_books', { passphrase: null }),
      };
    });
    assert.deepEqual(answers, {
      configured: { value: false },
      folder: { error: 'File exists (os error 17)' },
      load: { error: 'File exists (os error 17)' },
    });

    // Creating a book leads to the settings, as while storage is not ready.
    await app.page.click('#btn-new-book');
    await waitUntil(() => app.page.evaluate(() => document.body.classList.contains('settings-page')));

    // With no book open the close guard lets the window go.
    assert.equal(await app.requestClose(), true);
    await waitUntil(() => app.closedByHost());
    assert.deepEqual(readdirSync(home), ['file']);
  } finally {
    await app.stop();
    rmSync(home, { recursive: true, force: true });
  }
});
