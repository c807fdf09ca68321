// Page-test harness: runs the test host (real router and command bodies over a
// temporary data folder, serving the embedded page set on 127.0.0.1), drives
// Debian's Chromium through playwright-core and gives the page the same bridge
// script the program injects, carried over HTTP instead of WebKit messages.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { PAGE_MODULES, exposePageModules } from './page-modules.mjs';
import { BOUND, keepUp, waitFor, watchProgram } from './wait.mjs';

export { holdsFor } from './wait.mjs';

export const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const BUILD = process.env.ZP_BUILD_DIR || join(ROOT, 'build');
const HOST_BINARY = join(BUILD, 'tests', 'page', 'host', 'zp-test-host');
const BRIDGE_SOURCE = readFileSync(join(ROOT, 'host', 'shell', 'bridge.js'), 'utf8');
export const MAIN_PAGE = '/brevane_lite_web_application.html';

export const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

let browserPromise = null;
export function browser() {
  browserPromise ??= chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS, timeout: BOUND.program });
  return browserPromise;
}

export async function closeBrowser() {
  if (!browserPromise) return;
  const b = await browserPromise;
  browserPromise = null;
  await b.close();
}

// A request to a test server that may be made again: the servers close a
// connection left idle for a few seconds, and a request that met that close
// on a reused connection is sent once more on a new one.
export function fetchAgainIfClosed(url, init) {
  return fetch(url, init).catch((error) => {
    if (error.cause?.code === 'UND_ERR_SOCKET') return fetch(url, init);
    throw error;
  });
}

// Starts a program that prints "listening on <port>" once it takes
// connections; resolves { child, port, stop } then. A program that ends
// before it listens fails the start at once, with its output, and so does
// any later wait while it is down. stop() ends it and resolves its end.
export async function startListener(name, binary, args) {
  if (!existsSync(binary)) throw new Error(`${binary} is missing: build the project first`);
  const child = spawn(binary, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  const watched = watchProgram(name, child);
  const letGo = keepUp(watched);
  const stop = () => {
    letGo();
    if (!watched.exit) child.kill('SIGTERM');
    return watched.ended;
  };
  try {
    const port = await waitFor(`${name} to listen`, () => /listening on (\d+)/.exec(watched.tail(1000))?.[1],
      { timeout: BOUND.program });
    return { child, port: Number(port), stop };
  } catch (error) {
    letGo();
    child.kill('SIGKILL');
    throw error;
  }
}

// Starts the test host over a data folder; resolves once it listens. Extra
// arguments: the fake Google server's address (and a sign-in time limit in seconds).
export function startHost(dataDir, hostArgs = []) {
  return startListener('the test host', HOST_BINARY, [dataDir, ...hostArgs]);
}

// The transport the bridge uses in tests; commands named in the stubs table
// are answered by those functions instead of the host, with the call's
// arguments as the host takes them (its long texts, sent beside the
// arguments, among them).
// A page whose save_book is stubbed is told that the host keeps no earlier
// text of any book, so it writes whole books and the stub sees every write.
function transportScript(stubs) {
  const all = 'save_book' in stubs && !('save_book_edits' in stubs) ? { ...stubs, save_book_edits: '() => ({ baseUnknown: true })' } : stubs;
  const entries = Object.entries(all).map(([name, source]) => `${JSON.stringify(name)}: (${source})`);
  return `
    globalThis.__zeltoTestStubs = { ${entries.join(', ')} };
    globalThis.__zeltoTestTransport = (message) => {
      const stub = message.kind === 'invoke' && globalThis.__zeltoTestStubs[message.command];
      if (stub) {
        return Promise.resolve()
          .then(() => stub({ ...message.args, ...message.bulk }))
          .then((value) => JSON.stringify({ ok: true, value: value === undefined ? null : value }),
                (error) => JSON.stringify({ ok: false, error: String(error) }));
      }
      return fetch('/__bridge', { method: 'POST', body: JSON.stringify(message) }).then((r) => r.text());
    };`;
}

// Starts the test host and opens the page. Options: dataDir (kept when given,
// otherwise a fresh temporary folder removed by stop()), stubs ({command:
// function source}), path (defaults to the main page), waitFor (a selector),
// hostArgs (passed on to the test host, see startHost), initScript (source run
// in every page before its own scripts), watchOutside (false: no request is
// intercepted, see below).
export async function startApp({ dataDir, stubs = {}, path = MAIN_PAGE, hostArgs = [], initScript = '', watchOutside = true } = {}) {
  const ownDir = !dataDir;
  const dir = dataDir ?? mkdtempSync(join(tmpdir(), 'zp-page-'));
  const { port, stop: stopHost } = await startHost(dir, hostArgs);
  const origin = `http://127.0.0.1:${port}`;
  const context = await (await browser()).newContext();
  // Playwright's own waits (a navigation, a click's target) get the bound of
  // a busy machine too.
  context.setDefaultTimeout(BOUND.program);
  await context.addInitScript({ content: transportScript(stubs) + '\n' + BRIDGE_SOURCE + '\n' + initScript });
  const errors = [];
  // The page loads nothing from outside its own origin: any such request is
  // aborted and reported as an error of the page. (The browser then stops
  // every request of the page, its writes to the host included, until this
  // process lets it go on: a bench of the page's own cost goes without.)
  const outsideRequests = [];
  if (watchOutside) await context.route((url) => url.origin !== origin, (route) => {
    outsideRequests.push(route.request().url());
    errors.push(`request outside the page set: ${route.request().url()}`);
    return route.abort();
  });
  const consoleMessages = [];
  let page;

  const post = (p) => fetch(origin + p, { method: 'POST' }).then((r) => r.json());

  const app = {
    origin,
    dataDir: dir,
    errors,
    outsideRequests,
    consoleMessages,
    get page() {
      return page;
    },
    async open(p = path) {
      page = await context.newPage();
      page.on('pageerror', (e) => errors.push(String(e)));
      page.on('console', (m) => consoleMessages.push(`${m.type()}: ${m.text()}`));
      await page.goto(origin + p);
      await app.exposeModules();
      return page;
    },
    // Reloads the page, as the window's reload would.
    async reload() {
      await page.reload();
      await app.exposeModules();
    },
    // Names the main page's module exports in its scope (page-modules.mjs).
    async exposeModules() {
      if (new URL(page.url()).pathname === MAIN_PAGE) await page.evaluate(exposePageModules, PAGE_MODULES);
    },
    // Opens the page again on the same host and data, as a restart of the program would.
    async restart() {
      if (page) await page.close({ runBeforeUnload: false });
      await post('/__test/page-gone');
      return app.open(path);
    },
    // A close request from the window manager: held and passed to the page when it listens.
    // A close request as the window sends it; right after input it also
    // names how many keys the window has taken for the page.
    // `edit`, a function of no arguments, runs in the page in the same task
    // as the close request, so no timer of the page runs between the two.
    async requestClose({ keysTaken, edit } = {}) {
      const { held, token } = await post('/__test/request-close');
      if (held && edit) await page.evaluate(([t, body]) => { (0, eval)(`(${body})`)(); globalThis.__zeltoDispatchCloseRequested(t); }, [token, edit.toString()]);
      else if (held && keysTaken === undefined) await page.evaluate((t) => globalThis.__zeltoDispatchCloseRequested(t), token);
      else if (held) await page.evaluate(([t, keys]) => globalThis.__zeltoDispatchCloseAfterInput(t, keys), [token, keysTaken]);
      return held;
    },
    async closedByHost() {
      return (await fetchAgainIfClosed(origin + '/__test/state').then((r) => r.json())).closed;
    },
    // Whether the page has left a close request untaken (its script has not
    // run it yet).
    async closeUntaken() {
      return (await fetchAgainIfClosed(origin + '/__test/state').then((r) => r.json())).closeUntaken;
    },
    async stop() {
      await context.close();
      stopHost();
      if (ownDir) rmSync(dir, { recursive: true, force: true });
    },
  };
  await app.open(path);
  return app;
}

// Polls a function until it answers truthy (waits for a state; times
// nothing). The error names the check by its source; a number for the
// options is the time limit.
export function waitUntil(check, options = {}) {
  const { timeout = BOUND.short, interval = 25, programs } = typeof options === 'number' ? { timeout: options } : options;
  return waitFor(describeCheck(check), check, { timeout, interval, programs });
}

export function describeCheck(check) {
  const source = check.toString().replace(/\s+/g, ' ');
  return `the check ${source.length > 300 ? `${source.slice(0, 300)}…` : source}`;
}
