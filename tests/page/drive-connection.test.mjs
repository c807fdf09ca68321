// The Google connection through the page's bridge and the test host, against
// the fake Google server program: sign-in, the account address, disconnecting,
// and the page's other calls answered while a sign-in waits for the browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, waitUntil } from './harness.mjs';
import { useFakeGoogle } from './fake-google.mjs';

const google = useFakeGoogle();

const invoke = (page, command, args = {}) =>
  page.evaluate(
    ([c, a]) => zeltoBridge.invoke(c, a).then((value) => ({ value }), (error) => ({ error })),
    [command, args],
  );

test('sign-in, the account address and disconnecting through the bridge', async () => {
  const app = await startApp({ path: '/__test/blank', hostArgs: [google.url] });
  try {
    await google.account('novelist@example.com');
    await google.consent('grant');
    assert.deepEqual(await invoke(app.page, 'google_drive_connected'), { value: false });
    assert.deepEqual(await invoke(app.page, 'sign_in_google_drive'), { value: true });
    assert.deepEqual(await invoke(app.page, 'google_drive_connected'), { value: true });
    assert.deepEqual(await invoke(app.page, 'google_drive_account_email'), { value: 'novelist@example.com' });
    assert.deepEqual(await invoke(app.page, 'disconnect_google_drive'), { value: 'Google Drive disconnected.' });
    assert.deepEqual(await invoke(app.page, 'google_drive_connected'), { value: false });
    assert.deepEqual(await invoke(app.page, 'google_drive_account_email'), { value: null });

    await google.consent('refuse');
    assert.deepEqual(await invoke(app.page, 'sign_in_google_drive'), { error: 'Google sign-in was cancelled or denied' });
    assert.deepEqual(await google.violations(), []);
  } finally {
    await app.stop();
  }
});

test('the page is answered while a sign-in waits, and a second sign-in is refused', async () => {
  // The first sign-in gives up after 15 s: long enough for the calls below
  // to be made on a busy machine while it still waits.
  const app = await startApp({ path: '/__test/blank', hostArgs: [google.url, '15'] });
  try {
    await google.consent('silence');
    const waiting = invoke(app.page, 'sign_in_google_drive');
    // The browser has been sent to Google: the sign-in is waiting.
    await waitUntil(async () => (await google.requests()).some((r) => r.path === '/o/oauth2/v2/auth'));
    assert.deepEqual(await invoke(app.page, 'storage_configured'), { value: true });
    assert.deepEqual(await invoke(app.page, 'google_drive_excluded_books'), { value: [] });
    assert.deepEqual(await invoke(app.page, 'sign_in_google_drive'), {
      error: 'A Google sign-in is already waiting in the browser. Finish it there, or wait until it times out.',
    });
    assert.deepEqual(await waiting, { error: 'Google sign-in timed out' });
  } finally {
    await google.consent('grant');
    await app.stop();
  }
});

test('a build with the placeholder Google client says sign-in is not configured and opens nothing', async () => {
  // Without a fake Google the test host has the build's own client: the placeholder.
  const placeholder = await startApp({ path: '/__test/blank' });
  try {
    assert.deepEqual(await invoke(placeholder.page, 'google_sign_in_configured'), { value: false });
    assert.deepEqual(await invoke(placeholder.page, 'sign_in_google_drive'), {
      error: 'Google sign-in is not configured in this build.',
    });
  } finally {
    await placeholder.stop();
  }
  const configured = await startApp({ path: '/__test/blank', hostArgs: [google.url] });
  try {
    assert.deepEqual(await invoke(configured.page, 'google_sign_in_configured'), { value: true });
  } finally {
    await configured.stop();
  }
});
