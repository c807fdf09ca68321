// The main page's own timings in the shipping program's real window (WebKit
// under Xvfb), with a library of 50 books of about 100 KiB, for one or more
// builds run alternately: navigation to the first contentful paint (WebKit
// reports no other paint entry) and to DOMContentLoaded. The figures are
// read after the library is shown, through WebKit's remote inspector (an
// environment variable of the web engine, set only here).
// Needs Node's WebSocket (node --experimental-websocket on Node 20).
//
// Usage: node --experimental-websocket bench/first-paint-window.mjs [runs] [label=program ...]
import { cpSync, mkdtempSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDisplay, startProgram, findWindow, requestClose, waitUntil, sleep, withTestHost, PROGRAM } from '../tests/app/display.mjs';
import { BOOKS, bookRecord } from './library-fixture.mjs';

const runs = Number(process.argv[2] || 7);
const programs = process.argv.slice(3).map((arg) => arg.split('='));
if (programs.length === 0) programs.push(['current', PROGRAM]);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const load = () => loadavg().map((v) => v.toFixed(1)).join(' ');

// Evaluates expressions in the main page of a program started with the inspector on.
async function connect(port) {
  const socketPath = await waitUntil(async () => {
    const listing = await fetch(`http://127.0.0.1:${port}/`).then((r) => r.text(), () => '');
    return /brevane_lite_web_application|index\.html/.test(listing) && /'(\/socket\/[^']+)'/.exec(listing)?.[1];
  }, 60000);
  const ws = new WebSocket(`ws://127.0.0.1:${port}${socketPath}`);
  let target = null;
  let nextId = 1;
  const pending = new Map();
  ws.onmessage = (event) => {
    const data = JSON.parse(event.data);
    if (data.method === 'Target.targetCreated') target = data.params.targetInfo.targetId;
    if (data.method === 'Target.dispatchMessageFromTarget') {
      const reply = JSON.parse(data.params.message);
      pending.get(reply.id)?.(reply);
      pending.delete(reply.id);
    }
  };
  await new Promise((resolve, reject) => { ws.onopen = resolve; ws.onerror = reject; });
  await waitUntil(() => target, 30000);
  const evaluate = (expression) => new Promise((resolve, reject) => {
    const id = nextId++;
    const timer = setTimeout(() => { pending.delete(id); reject(new Error('no answer')); }, 2000);
    pending.set(id, (reply) => {
      clearTimeout(timer);
      const result = reply.result?.result;
      if (!result || reply.result.wasThrown) reject(new Error(JSON.stringify(reply)));
      else resolve(result.value);
    });
    ws.send(JSON.stringify({ id, method: 'Target.sendMessageToTarget', params: {
      targetId: target, message: JSON.stringify({ id, method: 'Runtime.evaluate', params: { expression, returnByValue: true } }) } }));
  });
  return { evaluate, close: () => ws.close() };
}

const TIMINGS = `(() => {
  if (!/brevane_lite_web_application/.test(location.pathname)) return null;
  const grid = document.getElementById('book-library-grid');
  const overlay = document.getElementById('app-loading');
  if (!grid || grid.children.length === 0 || overlay.style.display !== 'none') return null;
  const paint = (name) => { const e = performance.getEntriesByName(name)[0]; return e ? Math.round(e.startTime) : null; };
  const navigation = performance.getEntriesByType('navigation')[0];
  return JSON.stringify({ contentful: paint('first-contentful-paint'), ready: Math.round(navigation.domContentLoadedEventEnd) });
})()`;

const seed = mkdtempSync(join(tmpdir(), 'zp-bench-paint-'));
await withTestHost(join(seed, 'data', 'dad.azudoviveru.zevudod'), async (invoke) => {
  for (let n = 0; n < BOOKS; n += 1) {
    const [bookId, book] = bookRecord(n);
    await invoke('save_book', { bookId, book, passphrase: null });
  }
});
const x = await startDisplay();
const results = new Map(programs.map(([label]) => [label, { contentful: [], ready: [], loads: [] }]));
try {
  for (let run = 0; run < runs; run += 1) {
    for (const [label, program] of programs) {
      const home = join(seed, `home-${label}`);
      if (run === 0) cpSync(join(seed, 'data'), join(home, 'data'), { recursive: true });
      const port = 20000 + Math.floor(Math.random() * 30000);
      const loadAtStart = load();
      const app = startProgram({
        DISPLAY: x.display, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache'),
        NO_AT_BRIDGE: '1', WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}`,
      }, program);
      try {
        await waitUntil(() => findWindow(x.display, 'Zelto Pennet').length > 0, 60000);
        const page = await connect(port);
        const figures = JSON.parse(await waitUntil(() => page.evaluate(TIMINGS).catch(() => null), 120000));
        page.close();
        const r = results.get(label);
        for (const key of ['contentful', 'ready']) r[key].push(figures[key]);
        r.loads.push(loadAtStart);
        requestClose(x.display, 'Zelto Pennet');
        await Promise.race([app.ended, sleep(15000)]);
      } finally {
        app.cleanup();
      }
    }
  }
} finally {
  x.stop();
  rmSync(seed, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}

console.log(`${BOOKS} books, the main page in the real window under Xvfb (remote inspector on), ${runs} alternating runs; load averages now: ${load()}`);
for (const [label, r] of results) {
  console.log(`${label}:`);
  console.log(`  navigation -> first contentful paint: ${r.contentful.join(', ')} ms; median ${median(r.contentful)} ms`);
  console.log(`  navigation -> DOMContentLoaded done: ${r.ready.join(', ')} ms; median ${median(r.ready)} ms`);
  console.log(`  load averages at each start: ${r.loads.join(' | ')}`);
}
