// Runs script in the shipping program's own web view, for window tests and
// benchmarks: the program starts under Xvfb with WebKit's remote inspector
// on a loopback port (an environment variable of the web engine, set only
// here), and expressions are evaluated in its page through the inspector
// protocol.
import { createServer } from 'node:net';
import { startDisplay, startProgram, findWindow, requestClose, sleep } from './display.mjs';
import { connectWebSocket } from './websocket-client.mjs';
import { PAGE_MODULES, exposePageModules } from '../page/page-modules.mjs';
import { BOUND, waitFor } from '../page/wait.mjs';

// A loopback port free right now: the system picks it, so programs started
// side by side do not share an inspector port.
function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// `env` adds to the program's environment (a home folder, for one). It runs
// on a display of its own, or on the given one (which stays), as the given
// build of the program with the given arguments. A program that shows a page
// of its own instead of the application (a benchmark's floor shell) is
// inspected with `appPage: false`.
export async function inspectProgram(env = {}, { display = null, program = undefined, args = [], appPage = true } = {}) {
  const port = await freePort();
  const x = display ?? await startDisplay();
  const app = startProgram({ ...env, DISPLAY: x.display, NO_AT_BRIDGE: '1', WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` }, program, args);
  const stop = async () => {
    try {
      requestClose(x.display, 'Zelto Pennet');
      // A clean close if it comes; the clean-up ends the program otherwise.
      await Promise.race([app.watched.ended, sleep(10000)]);
    } catch {
      // the window is gone already; the clean-up below ends the rest
    } finally {
      app.cleanup();
      if (!display) x.stop();
    }
  };
  try {
    // Every wait of the start follows the program: one that ends fails it at once.
    const starting = (what, check, timeout = BOUND.program) => waitFor(what, check, { timeout, interval: 50, programs: [app.watched] });
    await starting('the program\'s window', () => findWindow(x.display, 'Zelto Pennet').length > 0);
    let listing = '';
    const socketPath = await waitFor(`the inspector's listing of the page on port ${port}`, async () => {
      listing = await fetch(`http://127.0.0.1:${port}/`).then((r) => r.text(), (error) => `(${error.cause?.code ?? error.message})`);
      return /brevane_lite_web_application|index\.html/.test(listing) && /'(\/socket\/[^']+)'/.exec(listing)?.[1];
    }, { timeout: BOUND.program, interval: 100, programs: [app.watched], detail: () => `last answer: ${listing.slice(0, 300)}` });
    const ws = await connectWebSocket(`ws://127.0.0.1:${port}${socketPath}`);
    let target = null;
    let nextId = 1;
    const pending = new Map();
    const listeners = new Set();
    ws.onmessage = (event) => {
      const data = JSON.parse(event.data);
      if (data.method === 'Target.targetCreated') target = data.params.targetInfo.targetId;
      if (data.method === 'Target.dispatchMessageFromTarget') {
        const reply = JSON.parse(data.params.message);
        if (reply.id === undefined) listeners.forEach((listener) => listener(reply));
        pending.get(reply.id)?.(reply);
        pending.delete(reply.id);
      }
    };
    // Sends a command of the inspector protocol to the page's target and
    // resolves its whole reply; `what` names it when no answer comes.
    const request = (method, params, timeout, what) => new Promise((resolve, reject) => {
      const id = nextId++;
      const timer = setTimeout(() => {
        pending.delete(id);
        reject(new Error(`no answer from the page within ${timeout / 1000} s to: ${what}`));
      }, timeout);
      pending.set(id, (reply) => {
        clearTimeout(timer);
        resolve(reply);
      });
      ws.send(JSON.stringify({ id, method: 'Target.sendMessageToTarget', params: {
        targetId: target, message: JSON.stringify({ id, method, params }) } }));
    });
    // The result of a command (the timeline's, say); onEvent(listener) hears
    // the target's events until the function it answers is called.
    const command = async (method, params = {}, timeout = BOUND.short) => {
      const reply = await request(method, params, timeout, method);
      if (reply.error) throw new Error(`${method}: ${JSON.stringify(reply.error)}`);
      return reply.result;
    };
    const onEvent = (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    };
    // The value of an expression (by value; promises are not awaited) in the
    // page's current target; a page that navigated away answers nothing, so
    // each evaluation gives up after a while.
    const evaluate = async (expression, timeout = BOUND.short) => {
      const shown = expression.length > 120 ? `${expression.slice(0, 120)}…` : expression;
      const reply = await request('Runtime.evaluate', { expression, returnByValue: true }, timeout, shown);
      const result = reply.result?.result;
      if (!result || reply.result.wasThrown) throw new Error(JSON.stringify(reply));
      return result.value;
    };
    // The start page redirects to the main page at once: wait for it.
    if (appPage) {
      await starting('the main page', () => evaluate('location.pathname', 5000).then((p) => /brevane_lite_web_application/.test(p), () => false));
    }
    // Runs an async function's source with an argument; resolves its result.
    const run = async (fn, arg, timeout = 600000) => {
      await evaluate(`globalThis.__benchResult = undefined; (${fn.toString()})(${JSON.stringify(arg)}).then(
        (value) => { globalThis.__benchResult = JSON.stringify({ value }); },
        (error) => { globalThis.__benchResult = JSON.stringify({ error: String(error && error.stack || error) }); }); 0`);
      const answer = JSON.parse(await waitFor(`the page to finish ${fn.name || 'a function'}`,
        () => evaluate('globalThis.__benchResult').catch(() => undefined), { timeout, interval: 50, programs: [app.watched] }));
      if (answer.error) throw new Error(answer.error);
      return answer.value;
    };
    if (appPage) await run(exposePageModules, PAGE_MODULES, 60000);
    return { run, evaluate, command, onEvent, app, x, stop: async () => { ws.close(); await stop(); } };
  } catch (error) {
    await stop();
    throw error;
  }
}
