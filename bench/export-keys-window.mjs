// Keys typed into the export dialog during an export, against keys typed
// with none, in the shipping program's window under Xvfb (WebKitGTK), for
// the 150,000-word book of the library fixture.
//
// A key goes through the X server every 100 ms into the dialog's preset name
// field, sent by one xdotool that reads its commands from a pipe (starting a
// process for each key costs tens of milliseconds, more while the machine is
// busy, an export's worker included, which drowned what the program itself
// adds); its latency is from the key sent to the end of its next frame (a
// task queued from the frame's callback). The keys come in phases of
// KEYS_PER_PHASE, a phase with no export and a phase during exports
// alternating, so that drift in the machine's load falls on both alike.
// During a busy phase the exports run back to back: "Export book" is
// pressed again as soon as the last export reached its save call, which the
// page answers at once with "not saved" (no system save dialog takes the
// keys, and the dialog stays open). A key counts as during an export when
// its keydown came between a press and that export's save call; the few
// keys between two exports count for neither.
//
// Several builds can be measured alternating in one run (each round starts
// each build's program in turn, the order reversed every other round). Per
// format and build: the ratio of the busy median over the idle median, over
// all rounds and per round with its spread; the median parts of a key's
// latency (sent to the keydown handler, the handler to the frame's
// callback, the callback to the frame's end); the busy keys by the export's
// stage; and each export's span from the press to its save call (with keys
// typed meanwhile), and the same span of QUIET_EXPORTS exports with no key
// typed, run back to back before the phases (ZP_QUIET_EXPORTS, default 5).
//
// Usage: node --experimental-websocket bench/export-keys-window.mjs [rounds] [txt,md,docx,rtf,pdf] [build dirs, comma-separated]
// (the build directories default to this checkout's build/; build them first)
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { inspectProgram } from '../tests/app/webview-remote.mjs';
import { findWindow, startSessionBus, waitUntil, withTestHost, sleep } from '../tests/app/display.mjs';
import { ROOT } from '../tests/page/harness.mjs';
import { longBookRecord } from './library-fixture.mjs';

const ROUNDS = Number(process.argv[2] || 2);
const FORMATS = (process.argv[3] || 'txt,md,docx,rtf,pdf').split(',');
const BUILDS = (process.argv[4] || join(ROOT, 'build')).split(',').map((dir) => resolve(dir));
const PHASES = Number(process.env.ZP_KEY_PHASES || 3);
// With ZP_KEY_REFERENCE=1 each idle and busy pair is followed by a phase
// with no export and one busy core outside the program (a process that
// loops): the share of an export's excess that one more busy core alone
// brings on this machine at its present load.
const REFERENCE = process.env.ZP_KEY_REFERENCE === '1';
const QUIET_EXPORTS = Number(process.env.ZP_QUIET_EXPORTS ?? 5);
const KEYS_PER_PHASE = 40;
const KEY_GAP_MS = 100;
const APP_ID = 'dad.azudoviveru.zevudod';
const [BOOK_ID, RECORD] = longBookRecord();

// In the page: opens the book once.
async function openLongBook(id) {
  if (activeBookId !== id) await openBook(id);
  return activeBookId === id;
}

// In the page: opens the export dialog on the format with the preset's name
// field focused, records every key typed into it in globalThis.__keys, and
// installs globalThis.__exports: start() runs exports back to back until
// stop(), which resolves once the running one reached its save call.
async function readyDialog(format) {
  document.querySelector('dialog.export-dialog')?.close();
  await openExport();
  const dialog = document.querySelector('dialog.export-dialog[open]');
  dialog.querySelector('[name="format"]').value = format;
  const field = dialog.querySelector('[name="presetName"]');
  const button = dialog.querySelector('[data-action="export"]');
  const { startExportWorker } = await import('/export/export-worker-client.mjs');
  await startExportWorker();
  window.confirm = () => true;
  const now = () => performance.timeOrigin + performance.now();
  const state = { busy: false, looping: false, spans: [], pressedAt: 0, idle: null };
  // The save call answers "not saved" at once: the dialog stays open and
  // the next export is pressed. (The bridge is frozen; its messages go
  // through the engine's message handler, which is replaced here.)
  const handler = Object.getPrototypeOf(window.webkit.messageHandlers.zelto);
  const post = handler.postMessage;
  handler.postMessage = function postMessage(message) {
    if (message?.command !== 'save_compiled_export') return post.call(this, message);
    state.busy = false;
    state.spans.push(now() - state.pressedAt);
    setTimeout(() => {
      if (state.looping) press();
      else state.idle?.();
    }, 0);
    return Promise.resolve(JSON.stringify({ ok: true, value: false }));
  };
  const press = () => {
    state.busy = true;
    state.pressedAt = now();
    button.click();
    field.focus();
  };
  globalThis.__exports = {
    start() {
      state.spans = [];
      state.looping = true;
      press();
    },
    stop() {
      state.looping = false;
      return state.busy ? new Promise((resolve) => { state.idle = resolve; }) : Promise.resolve();
    },
    spans: () => state.spans,
    status: () => dialog.querySelector('.export-status').textContent,
  };
  const keys = [];
  globalThis.__keys = keys;
  // When the status line last changed, and the export's stage it names.
  const status = dialog.querySelector('.export-status');
  let statusChangedAt = 0;
  new MutationObserver(() => { statusChangedAt = now(); })
    .observe(status, { childList: true, characterData: true, subtree: true });
  const stage = () => status.textContent.replace(/^Exporting [^…]*… /, '').replace(/ \(\d+ %\)$/, '');
  field.addEventListener('keydown', () => {
    const key = { handler: now(), busy: state.busy, stage: state.busy ? stage() : '', raf: null, frame: null, redrawn: false };
    keys.push(key);
    requestAnimationFrame(() => {
      key.raf = now();
      key.redrawn = statusChangedAt > key.handler;
      // The port is closed once heard: an open port with a listener stays
      // alive, and in WebKit each key's frame took longer with every port left
      // open (9 ms to 18 ms over a thousand keys).
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        key.frame = now();
        channel.port1.close();
      };
      channel.port2.postMessage(null);
    });
  }, true);
  field.focus();
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  return true;
}

// In the page: the keys recorded so far, taken (the list starts anew), and
// the field emptied, so that it never reaches its length limit.
async function takeKeys() {
  const keys = globalThis.__keys.splice(0);
  document.querySelector('dialog.export-dialog [name="presetName"]').value = '';
  return keys;
}

// In the page: one export, to its save call; answers its span from the
// press to the save call.
async function oneExport() {
  globalThis.__exports.start();
  await globalThis.__exports.stop();
  return globalThis.__exports.spans().at(-1);
}

// In the page: no export pressed again; resolves once the running one
// reached its save call.
async function stopExports() {
  await globalThis.__exports.stop();
}

// A key sender that stays: one xdotool reading its commands from a pipe,
// so that no key waits for a process to start (which the machine's load,
// an export's included, would add to the key's latency). type(count) sends
// `count` keys, one every KEY_GAP_MS, and answers when each was sent (the
// machine's clock).
function keySender(env) {
  const child = spawn('xdotool', ['-'], { env, stdio: ['pipe', 'ignore', 'ignore'] });
  return {
    async type(count) {
      const sent = [];
      while (sent.length < count) {
        const at = Date.now();
        sent.push(at);
        child.stdin.write('key a\n');
        const wait = at + KEY_GAP_MS - Date.now();
        if (wait > 0) await sleep(wait);
      }
      return sent;
    },
    stop() {
      child.stdin.end();
      child.kill();
    },
  };
}

// The keys sent matched with the page's records in order: each record with
// `sent`; keys without a frame are counted.
function matchKeys(sent, records) {
  const out = [];
  let missed = Math.max(0, sent.length - records.length);
  sent.forEach((at, i) => {
    const r = records[i];
    if (!r || typeof r.frame !== 'number') {
      if (r) missed += 1;
      return;
    }
    out.push({ ...r, sent: at });
  });
  return { keys: out, missed };
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  if (sorted.length === 0) return NaN;
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(q * sorted.length) - 1))];
};

// One program of the build, the book open: for each format, PHASES pairs of
// an idle phase and a busy phase (and a reference phase); answers per format
// { idle, busy, reference, missed, between, spans }.
async function measureBuild(build, home, bus) {
  let program;
  let sender;
  const out = {};
  try {
    program = await inspectProgram({
      HOME: home, DBUS_SESSION_BUS_ADDRESS: bus.address,
      XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache'), XDG_CONFIG_HOME: join(home, 'config'),
    }, { program: join(build, 'host', 'zelto-pennet') });
    const { display } = program.x;
    const env = { ...process.env, DISPLAY: display };
    sender = keySender(env);
    const [windowId] = findWindow(display, 'Zelto Pennet');
    await waitUntil(() => program.run(openLongBook, BOOK_ID, 60000).catch(() => false), 120000);
    for (const format of FORMATS) {
      const result = { idle: [], busy: [], reference: [], missed: 0, between: 0, spans: [], quiet: [] };
      await program.run(readyDialog, format, 60000);
      execFileSync('xdotool', ['windowactivate', '--sync', windowId], { env });
      // One export first, unmeasured: the engine's first run of the writers.
      await program.run(oneExport, null, 120000);
      for (let i = 0; i < QUIET_EXPORTS; i += 1) result.quiet.push(await program.run(oneExport, null, 120000));
      await program.run(takeKeys);
      for (let phase = 0; phase < PHASES; phase += 1) {
        for (const kind of REFERENCE ? ['idle', 'busy', 'reference'] : ['idle', 'busy']) {
          const busy = kind === 'busy';
          if (busy) await program.evaluate('globalThis.__exports.start()', 5000);
          const loop = kind === 'reference' ? spawn(process.execPath, ['-e', 'for (;;) {}'], { stdio: 'ignore' }) : null;
          let sent;
          try {
            sent = await sender.type(KEYS_PER_PHASE);
          } finally {
            loop?.kill();
          }
          if (busy) await program.run(stopExports, null, 120000);
          await sleep(300);
          const { keys, missed } = matchKeys(sent, await program.run(takeKeys));
          result.missed += missed;
          for (const key of keys) {
            if (key.busy === busy) result[kind].push(key);
            else result.between += 1;
          }
          if (busy) {
            result.spans.push(...await program.evaluate('globalThis.__exports.spans()', 5000));
            const status = await program.evaluate('globalThis.__exports.status()', 5000);
            if (status !== 'Export cancelled.') throw new Error(`the export said: ${status}`);
          }
        }
      }
      out[format] = result;
    }
  } finally {
    sender?.stop();
    await program?.stop();
  }
  return out;
}

const ms = (t) => `${t.toFixed(1)}`;

// The median of each part of a key's latency.
function parts(keys) {
  return [
    ms(median(keys.map((k) => k.frame - k.sent))),
    ms(median(keys.map((k) => k.handler - k.sent))),
    ms(median(keys.map((k) => k.raf - k.handler))),
    ms(median(keys.map((k) => k.frame - k.raf))),
  ].join(' / ');
}

// The busy keys by the stage the export was in and whether the status line
// changed between the key and its frame: count and median latency.
function byStage(keys) {
  const groups = new Map();
  for (const k of keys) {
    const name = `${k.stage || '(none)'}${k.redrawn ? ' +status' : ''}`;
    if (!groups.has(name)) groups.set(name, []);
    groups.get(name).push(k.frame - k.sent);
  }
  return [...groups].map(([name, values]) => `${name}: ${values.length} keys, ${ms(median(values))}`).join('; ');
}

const home = mkdtempSync(join(tmpdir(), 'zp-export-keys-'));
mkdirSync(join(home, 'config'));
writeFileSync(join(home, 'config', 'user-dirs.dirs'), 'XDG_DOCUMENTS_DIR="$HOME/Documents"\n');
const bus = await startSessionBus(home);
const results = BUILDS.map(() => []);
const loads = [];
try {
  await withTestHost(join(home, 'data', APP_ID), (invoke) => invoke('save_book', { bookId: BOOK_ID, book: RECORD, passphrase: null }));
  for (let round = 0; round < ROUNDS; round += 1) {
    const order = BUILDS.map((_, i) => i);
    if (round % 2) order.reverse();
    for (const b of order) {
      const load = loadavg()[0];
      results[b].push(await measureBuild(BUILDS[b], home, bus));
      loads.push(`${round + 1}:${b + 1} ${load.toFixed(1)}-${loadavg()[0].toFixed(1)}`);
    }
  }
} finally {
  bus.stop();
  rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}

console.log(`real window (WebKitGTK); ${ROUNDS} rounds, ${PHASES} idle and ${PHASES} busy phases of ${KEYS_PER_PHASE} keys per format and round`);
console.log(`load average (1 min) at the start and end of each round:build: ${loads.join(', ')}; at the end ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
BUILDS.forEach((build, b) => console.log(`build ${b + 1}: ${build}`));
for (const format of FORMATS) {
  console.log(`${format}:`);
  BUILDS.forEach((build, b) => {
    const rounds = results[b].map((r) => r[format]);
    const ratios = rounds.map((r) => median(r.busy.map((k) => k.frame - k.sent)) / median(r.idle.map((k) => k.frame - k.sent)));
    const idle = rounds.flatMap((r) => r.idle);
    const busy = rounds.flatMap((r) => r.busy);
    const spans = rounds.flatMap((r) => r.spans);
    const quiet = rounds.flatMap((r) => r.quiet);
    const quietLine = () => {
      if (quiet.length) console.log(`    with no key typed: median ${ms(median(quiet))} ms, min ${ms(Math.min(...quiet))} ms (${quiet.length} exports); per round median ${rounds.map((r) => ms(median(r.quiet))).join(', ')}`);
    };
    if (idle.length === 0 || busy.length === 0) {
      console.log(`  build ${b + 1}: no keys typed`);
      quietLine();
      return;
    }
    const all = median(busy.map((k) => k.frame - k.sent)) / median(idle.map((k) => k.frame - k.sent));
    console.log(`  build ${b + 1}: ratio of medians ${all.toFixed(2)} over all rounds; per round ${ratios.map((r) => r.toFixed(2)).join(', ')} (spread ${(Math.max(...ratios) - Math.min(...ratios)).toFixed(2)})`);
    console.log(`    keys: idle ${idle.length}, busy ${busy.length}, between exports ${rounds.reduce((n, r) => n + r.between, 0)}, without a frame ${rounds.reduce((n, r) => n + r.missed, 0)}`);
    console.log(`    median ms, total / sent to the keydown handler / handler to the frame's callback / callback to the frame's end: idle ${parts(idle)}; busy ${parts(busy)}`);
    console.log(`    busy keys by stage (+status: the status line changed before the key's frame), median total ms: ${byStage(busy)}`);
    if (REFERENCE) {
      const reference = rounds.flatMap((r) => r.reference);
      console.log(`    one busy core outside the program, no export: median ${ms(median(reference.map((k) => k.frame - k.sent)))} ms (${reference.length} keys), ratio to idle ${(median(reference.map((k) => k.frame - k.sent)) / median(idle.map((k) => k.frame - k.sent))).toFixed(2)}`);
    }
    console.log(`    p95 total: idle ${ms(quantile(idle.map((k) => k.frame - k.sent), 0.95))}, busy ${ms(quantile(busy.map((k) => k.frame - k.sent), 0.95))} ms`);
    console.log(`    export press to save call: median ${ms(median(spans))} ms, p95 ${ms(quantile(spans, 0.95))} ms (${spans.length} exports)`);
    quietLine();
  });
}
