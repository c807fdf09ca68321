// The fake Google server program for page tests: started on 127.0.0.1, scripted
// over its /__fake/ routes, ended with stop().
import { after, before } from 'node:test';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { ROOT, closeBrowser } from './harness.mjs';

const BUILD = process.env.ZP_BUILD_DIR || join(ROOT, 'build');
const FAKE_BINARY = join(BUILD, 'tests', 'fake_google', 'zp-fake-google');

export async function startFakeGoogle() {
  if (!existsSync(FAKE_BINARY)) throw new Error(`${FAKE_BINARY} is missing: build the project first`);
  const child = spawn(FAKE_BINARY, [], { stdio: ['ignore', 'pipe', 'inherit'] });
  const port = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = /listening on (\d+)/.exec(out);
      if (m) resolve(Number(m[1]));
    });
    child.on('exit', (code) => reject(new Error(`fake Google server ended with ${code}`)));
  });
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
    requests: () => fetch(url + '/__fake/requests').then((r) => r.json()),
    violations: () => fetch(url + '/__fake/violations').then((r) => r.json()),
    clear: () => post('/__fake/clear', ''),
    // Gates: requests to the endpoint ("list", "download", …) wait until released.
    hold: (endpoint) => post('/__fake/hold', endpoint),
    release: (endpoint) => post('/__fake/release', endpoint),
    held: (endpoint) => fetch(`${url}/__fake/held?endpoint=${encodeURIComponent(endpoint)}`).then((r) => r.json()),
    driveFiles: (account) => fetch(`${url}/__fake/drive-files?account=${encodeURIComponent(account)}`).then((r) => r.json()),
    stop: () =>
      new Promise((resolve) => {
        if (child.exitCode !== null) return resolve();
        child.once('exit', () => resolve());
        child.kill('SIGTERM');
      }),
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
