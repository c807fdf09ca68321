// The fake Google server program for page tests: started on 127.0.0.1, scripted
// over its /__fake/ routes, ended with stop().
import { after, before } from 'node:test';
import { join } from 'node:path';
import { ROOT, closeBrowser, fetchAgainIfClosed, startListener } from './harness.mjs';

const BUILD = process.env.ZP_BUILD_DIR || join(ROOT, 'build');
const FAKE_BINARY = join(BUILD, 'tests', 'fake_google', 'zp-fake-google');

export async function startFakeGoogle() {
  const { port, stop } = await startListener('the fake Google server', FAKE_BINARY, []);
  const url = `http://127.0.0.1:${port}`;
  const post = (path, body) => fetch(url + path, { method: 'POST', body }).then((r) => r.text());
  return {
    url,
    // "grant", "refuse", "wrong_state" or "silence".
    consent: (what) => post('/__fake/consent', what),
    account: (email) => post('/__fake/account', email),
    // {endpoint, status, body, contentType, location}, or a fault instead of
    // an answer: {endpoint, fault: 'drop'} or {endpoint, fault: 'delay', waitMs}.
    script: (answer) => post('/__fake/script', JSON.stringify(answer)),
    requests: () => fetchAgainIfClosed(url + '/__fake/requests').then((r) => r.json()),
    violations: () => fetchAgainIfClosed(url + '/__fake/violations').then((r) => r.json()),
    clear: () => post('/__fake/clear', ''),
    // Gates: requests to the endpoint ("list", "download", …) wait until released.
    hold: (endpoint) => post('/__fake/hold', endpoint),
    release: (endpoint) => post('/__fake/release', endpoint),
    held: (endpoint) => fetchAgainIfClosed(`${url}/__fake/held?endpoint=${encodeURIComponent(endpoint)}`).then((r) => r.json()),
    driveFiles: (account) => fetchAgainIfClosed(`${url}/__fake/drive-files?account=${encodeURIComponent(account)}`).then((r) => r.json()),
    stop,
  };
}

// One fake for a test file: started before its tests, stopped (with the
// browser) after them. The object is filled in once the fake has started.
export function useFakeGoogle() {
  const google = {};
  before(async () => {
    Object.assign(google, await startFakeGoogle());
  });
  after(async () => {
    await closeBrowser();
    await google.stop?.();
  });
  return google;
}
