// The export dialog's "Export book" press to the host's answer, for the
// 150,000-word book of the library fixture in each format (plain text,
// Markdown, DOCX, EPUB, RTF and PDF unless named), with the longest page task
// from the press to the save call (the longest pause of a timer that asks
// for the page's turn all the time), and the longest page task in the four
// seconds after the dialog first opens (its writers load meanwhile):
// - in headless Chromium on the test host, whose save dialog is a fake that
//   answers at once (the whole span is the program's own work);
// - in the shipping program's window under Xvfb (WebKitGTK, the book opened
//   from its data folder), pressed with the X pointer, where the system's
//   save dialog appears and is answered with Return as soon as it is mapped.
//   The time the dialog stood open waiting for that key is not the program's:
//   it is taken out, and the span is reported in its parts (the time to find
//   the dialog on screen, up to 50 ms of polling, stays in).
// The plain-text export of this book asks whether to drop its formatting;
// the question is answered yes at once in both engines (window.confirm is
// replaced in the page), like the fake save dialog.
//
// Prints each engine's runs and the median and 95th percentile per format,
// with the read and write parts of the page's span and the stage in which
// each run's longest page task ended. Each run opens the dialog anew and
// presses "Export book" once the document writers have loaded in their
// worker. Then, per format, keys typed into the dialog's preset name field
// every 100 ms (through the X server in the window), key sent to the end of
// its next frame: 30 with no export running, then during as many exports
// as runs, from the press to the save call. Last, the floors of the
// reading, each alone in one loop: the HTML parser the export's worker reads
// with, parsing every section of the book on the page's thread (same
// engine; a build without it prints none), and the editor's cleaning of
// every section (which the page's reading of markup the worker leaves
// costs).
//
// Usage: node --experimental-websocket bench/export-button.mjs [runs] [chromium,window] [txt,md,docx,epub,rtf,pdf]
// (build the project first)
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, closeBrowser } from '../tests/page/harness.mjs';
import { DRIVE_OFF, seedAndRestart } from '../tests/page/page-helpers.mjs';
import { inspectProgram } from '../tests/app/webview-remote.mjs';
import { findWindow, pointer, startSessionBus, waitUntil, withTestHost, sleep } from '../tests/app/display.mjs';
import { longBookRecord } from './library-fixture.mjs';

const RUNS = Number(process.argv[2] || 20);
const ENGINES = (process.argv[3] || 'chromium,window').split(',');
const FORMATS = (process.argv[4] || 'txt,md,docx,epub,rtf,pdf').split(',');
const APP_ID = 'dad.azudoviveru.zevudod';
const [BOOK_ID, RECORD] = longBookRecord();
const TITLE = JSON.parse(RECORD).book.manuscript.title;

// In the page: opens the book once.
async function openLongBook(id) {
  if (activeBookId !== id) await openBook(id);
  return activeBookId === id;
}

// In the page: installs __recordKeys(field) (see below) and
// __pageTurns(stageOf), which starts a timer that asks
// for the page's turn all the time and gives the function that stops it and
// answers the timer's longest pause (ms); its `at` then names what stageOf()
// said when that pause ended (the stage the long task belonged to).
async function installPageTurns() {
  // Records, for each key typed into the field, the end of the first frame
  // after its keydown (a task queued from the frame's callback), on the
  // machine's clock, in globalThis.__keyFrames.
  globalThis.__recordKeys = (field) => {
    const frames = [];
    globalThis.__keyFrames = frames;
    field.addEventListener('keydown', () => {
      const index = frames.length;
      frames.push(null);
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
          frames[index] = performance.timeOrigin + performance.now();
          channel.port1.close();
        };
        channel.port2.postMessage(null);
      });
    }, true);
  };
  globalThis.__pageTurns = (stageOf = () => '') => {
    let last = performance.now();
    let longest = 0;
    let at = '';
    let stopped = false;
    const note = (pause) => {
      if (pause > longest) {
        longest = pause;
        at = stageOf();
      }
    };
    const tick = () => {
      const now = performance.now();
      note(now - last);
      last = now;
      if (!stopped) setTimeout(tick, 0);
    };
    setTimeout(tick, 0);
    const stop = () => {
      stopped = true;
      note(performance.now() - last);
      stop.at = at;
      return longest;
    };
    return stop;
  };
}

// In the page: the longest page task from opening the export dialog the
// first time to four seconds later; the dialog is closed again.
async function firstOpen() {
  const turns = globalThis.__pageTurns();
  await openExport();
  await new Promise((resolve) => setTimeout(resolve, 4000));
  const longest = turns();
  document.querySelector('dialog.export-dialog')?.close();
  return longest;
}

// In the page: opens the export dialog on the format, waits for its document
// writers, answers its loss question yes, records when "Export book" is
// pressed, when the dialog says it saves (the save call follows at once),
// the longest page task in between, and when the dialog closes on the
// host's answer; gives the button's centre in the page.
async function readyExport({ format, keys = false }) {
  document.querySelector('dialog.export-dialog')?.close();
  await openExport();
  const dialog = document.querySelector('dialog.export-dialog[open]');
  const presetName = dialog.querySelector('[name="presetName"]');
  if (keys) globalThis.__recordKeys(presetName);
  dialog.querySelector('[name="format"]').value = format;
  const { startExportWorker } = await import('/export/export-worker-client.mjs');
  await startExportWorker();
  const times = {};
  const now = () => performance.timeOrigin + performance.now();
  window.confirm = () => true;
  let turns = null;
  new MutationObserver((changes, observer) => {
    const status = dialog.querySelector('.export-status').textContent;
    if (times.write === undefined && /… writing the file$/.test(status)) times.write = now();
    if (!/… saving$/.test(status)) return;
    times.call = now();
    times.longest = turns?.();
    times.longestAt = turns?.at;
    observer.disconnect();
  }).observe(dialog.querySelector('.export-status'), { childList: true, characterData: true, subtree: true });
  new MutationObserver((changes, observer) => {
    if (dialog.open) return;
    times.answer = now();
    times.value = dialog.returnValue === 'exported' ? true : dialog.querySelector('.export-status')?.textContent;
    observer.disconnect();
  }).observe(dialog, { attributes: true, attributeFilter: ['open'] });
  globalThis.__exportTimes = times;
  const button = dialog.querySelector('[data-action="export"]');
  button.addEventListener('click', (event) => {
    times.press = performance.timeOrigin + event.timeStamp;
    // Keys typed during the export go to the preset's name field.
    if (keys) presetName.focus();
    turns = globalThis.__pageTurns(() => dialog.querySelector('.export-status').textContent.replace(/^Exporting [^…]*… /, ''));
  }, { capture: true, once: true });
  // Two frames, so the dialog is drawn where the pointer will go.
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const r = button.getBoundingClientRect();
  return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
}

// In the page: the export dialog open on the format, no export running, the
// preset's name field focused and its keys recorded.
async function readyForKeys(format) {
  document.querySelector('dialog.export-dialog')?.close();
  await openExport();
  const dialog = document.querySelector('dialog.export-dialog[open]');
  dialog.querySelector('[name="format"]').value = format;
  const field = dialog.querySelector('[name="presetName"]');
  globalThis.__recordKeys(field);
  field.focus();
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  return true;
}

// In the page: a floor of the export's reading, alone, over every section's
// stored content of the open book, in one synchronous loop on the page's
// thread (ms): `cleaning`, the editor's cleaning (what the page's reading of
// markup the worker leaves costs), or `parsing`, the HTML parser the
// export's worker reads with (in the same engine); null for a build without
// that parser.
async function readingFloor(which) {
  const { manuscriptData } = await import('/app/state/page-state.js');
  let read;
  try {
    if (which === 'cleaning') read = (await import('/app/model/text-content.js')).cleanEditorHtml;
    else {
      const { parse } = await import('/export/html-parser.bundle.mjs');
      read = (content) => parse(content, { scriptingEnabled: false });
    }
  } catch {
    return null;
  }
  const contents = [];
  const walk = (items) => items.forEach((item) => {
    if (item.content) contents.push(item.content);
    walk(item.children || []);
  });
  walk(manuscriptData.items);
  const started = performance.now();
  for (const content of contents) read(content);
  return performance.now() - started;
}

// Keys sent (on the machine's clock) to their frames: the latencies of the
// keys that drew a frame, and how many drew none.
function keyLatencies(sent, frames) {
  const latencies = [];
  let missed = 0;
  sent.forEach((at, i) => {
    if (typeof frames?.[i] === 'number') latencies.push(frames[i] - at);
    else missed += 1;
  });
  return { latencies, missed };
}

const KEY_GAP_MS = 100;

// Sends a key every KEY_GAP_MS through press() until stop() answers true or
// `count` keys went; answers when each was sent (the machine's clock).
async function typeUntil(press, stop, count = Infinity) {
  const sent = [];
  while (sent.length < count && !(await stop())) {
    const at = Date.now();
    sent.push(at);
    await press();
    const wait = at + KEY_GAP_MS - Date.now();
    if (wait > 0) await sleep(wait);
  }
  return sent;
}

// Adds a run's keys to a format's key results.
function addKeys(into, sent, frames) {
  const { latencies, missed } = keyLatencies(sent, frames);
  into.latencies.push(...latencies);
  into.missed += missed;
}
const KEYS_WITHOUT_EXPORT = 30;

const done = (times) => times && times.answer !== undefined;

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];
  return { median: at(0.5), p95: at(0.95) };
}

function report(engine, firstOpenLongest, results, parts, keys, floors) {
  const ms = (t) => `${t.toFixed(0)} ms`;
  console.log(`${engine}; load average ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  console.log(`  longest page task in the 4 s after the dialog first opens: ${ms(firstOpenLongest)}`);
  console.log(`  floor: the editor's cleaning of every section of the book alone, in one loop: median ${ms(summary(floors.cleaning).median)}; runs ${floors.cleaning.map(ms).join(', ')}`);
  if (!floors.parsing.includes(null)) {
    console.log(`  floor: the worker's HTML parser parsing every section of the book alone, on the page's thread, in one loop (the first run cold): median ${ms(summary(floors.parsing).median)}; runs ${floors.parsing.map(ms).join(', ')}`);
  }
  for (const [format, { idle, busy }] of Object.entries(keys)) {
    const a = summary(idle.latencies);
    const b = summary(busy.latencies);
    console.log(`  ${format.padEnd(3)} keys typed into the dialog, key sent to its next frame: no export median ${ms(a.median)}, p95 ${ms(a.p95)} (${idle.latencies.length} keys, ${idle.missed} without a frame); during the export median ${ms(b.median)}, p95 ${ms(b.p95)}, worst ${ms(Math.max(...busy.latencies))} (${busy.latencies.length} keys, ${busy.missed} without a frame); ratio of medians ${(b.median / a.median).toFixed(2)}`);
  }
  for (const [format, runs] of Object.entries(results)) {
    const total = summary(runs.map((r) => r.total));
    console.log(`  ${format.padEnd(3)} press to answer: median ${ms(total.median)}, p95 ${ms(total.p95)}; runs ${runs.map((r) => ms(r.total)).join(', ')}`);
    console.log(`      longest page task per run, with the stage it ended in: ${runs.map((r) => `${ms(r.longest)} (${r.longestAt})`).join('; ')}`);
    for (const [key, label] of parts) {
      const part = summary(runs.map((r) => r[key]));
      console.log(`      ${label}: median ${ms(part.median)}, p95 ${ms(part.p95)}`);
    }
  }
}

async function chromium() {
  const app = await startApp({ stubs: DRIVE_OFF });
  const folder = mkdtempSync(join(tmpdir(), 'zp-export-bench-'));
  try {
    await app.page.setViewportSize({ width: 1280, height: 800 });
    await seedAndRestart(app, [[BOOK_ID, RECORD]]);
    await fetch(`${app.origin}/__test/save-picker`, { method: 'POST', body: JSON.stringify({ answer: 'choose', folder }) });
    if (!(await app.page.evaluate(openLongBook, BOOK_ID))) throw new Error('the book did not open');
    await app.page.evaluate(installPageTurns);
    const firstOpenLongest = await app.page.evaluate(firstOpen);
    const results = {};
    const keys = {};
    const times = () => app.page.evaluate(() => globalThis.__exportTimes);
    const press = () => app.page.keyboard.press('a');
    for (const format of FORMATS) {
      results[format] = [];
      for (let run = -1; run < RUNS; run += 1) {
        const [x, y] = await app.page.evaluate(readyExport, { format });
        await app.page.mouse.click(x, y);
        const t = await waitUntil(() => times().then((v) => done(v) && v), 120000);
        if (t.value !== true) throw new Error(`the export answered ${t.value}`);
        if (run >= 0) {
          results[format].push({
            total: t.answer - t.press, page: t.call - t.press, read: t.write - t.press, write: t.call - t.write,
            longest: t.longest, longestAt: t.longestAt, host: t.answer - t.call,
          });
        }
      }
      // Keys typed into the dialog with no export, then during exports until
      // their save call.
      keys[format] = { idle: { latencies: [], missed: 0 }, busy: { latencies: [], missed: 0 } };
      await app.page.evaluate(readyForKeys, format);
      const idle = await typeUntil(press, () => false, KEYS_WITHOUT_EXPORT);
      await sleep(300);
      addKeys(keys[format].idle, idle, await app.page.evaluate(() => globalThis.__keyFrames));
      for (let run = 0; run < RUNS; run += 1) {
        const [x, y] = await app.page.evaluate(readyExport, { format, keys: true });
        await app.page.mouse.click(x, y);
        const sent = await typeUntil(press, () => times().then((v) => v?.call !== undefined));
        const t = await waitUntil(() => times().then((v) => done(v) && v), 120000);
        if (t.value !== true) throw new Error(`the export answered ${t.value}`);
        addKeys(keys[format].busy, sent, await app.page.evaluate(() => globalThis.__keyFrames));
      }
    }
    const floors = { cleaning: [], parsing: [] };
    for (let run = 0; run < 3; run += 1) floors.parsing.push(await app.page.evaluate(readingFloor, 'parsing'));
    for (let run = 0; run < 3; run += 1) floors.cleaning.push(await app.page.evaluate(readingFloor, 'cleaning'));
    report('headless Chromium, fake save dialog', firstOpenLongest, results, [
      ['page', 'press to the save call (read, loss scan, write, base64)'],
      ['read', '  of which press to writing (sections read, loss scan)'],
      ['write', '  of which writing to the save call (the file written, base64)'],
      ['longest', 'longest page task from the press to the save call'],
      ['host', 'save call to answer (hand-off, write)'],
    ], keys, floors);
  } finally {
    await app.stop();
    await closeBrowser();
    rmSync(folder, { recursive: true, force: true });
  }
}

async function realWindow() {
  const home = mkdtempSync(join(tmpdir(), 'zp-export-bench-'));
  const documents = join(home, 'Documents');
  mkdirSync(documents);
  mkdirSync(join(home, 'config'));
  writeFileSync(join(home, 'config', 'user-dirs.dirs'), 'XDG_DOCUMENTS_DIR="$HOME/Documents"\n');
  await withTestHost(join(home, 'data', APP_ID), (invoke) => invoke('save_book', { bookId: BOOK_ID, book: RECORD, passphrase: null }));
  const bus = await startSessionBus(home);
  let program;
  try {
    program = await inspectProgram({
      HOME: home, DBUS_SESSION_BUS_ADDRESS: bus.address,
      XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache'), XDG_CONFIG_HOME: join(home, 'config'),
    });
    const { display } = program.x;
    const [windowId] = findWindow(display, 'Zelto Pennet');
    // The library restores in the background: wait until the book opens.
    await waitUntil(() => program.run(openLongBook, BOOK_ID, 60000).catch(() => false), 120000);
    await program.run(installPageTurns);
    const firstOpenLongest = await program.run(firstOpen, undefined, 60000);
    const results = {};
    const keys = {};
    const env = { ...process.env, DISPLAY: display };
    const times = () => program.evaluate('globalThis.__exportTimes', 5000).catch(() => null);
    const press = () => execFileSync('xdotool', ['key', 'a'], { env });
    // One export pressed with the pointer, keys typed into the dialog until
    // its save call when asked, its save dialog answered as soon as it is
    // there; answers the page's times, the dialog's and the keys sent.
    const exportOnce = async (format, typing) => {
      const centre = await program.run(readyExport, { format, keys: typing });
      await pointer(display, windowId, [{ move: centre }]);
      execFileSync('xdotool', ['click', '1'], { env });
      const sent = typing ? await typeUntil(press, () => times().then((v) => v?.call !== undefined)) : [];
      const [dialog] = await waitUntil(() => {
        const found = findWindow(display, 'Save export');
        return found.length ? found : null;
      }, 120000);
      const shown = Date.now();
      execFileSync('xdotool', ['windowactivate', '--sync', dialog], { env });
      // The file name field takes keys once the dialog has the focus.
      await sleep(200);
      const keyed = Date.now();
      execFileSync('xdotool', ['key', 'Return'], { env });
      const t = await waitUntil(() => times().then((v) => done(v) && v), 120000);
      if (t.value !== true) throw new Error(`the export answered ${t.value}`);
      return { t, shown, keyed, sent };
    };
    for (const format of FORMATS) {
      results[format] = [];
      const target = join(documents, `${TITLE}.${format}`);
      for (let run = -1; run < RUNS; run += 1) {
        rmSync(target, { force: true });
        const { t, shown, keyed } = await exportOnce(format, false);
        if (!existsSync(target)) throw new Error(`no file at ${target}`);
        if (run >= 0) {
          results[format].push({
            total: (t.answer - t.press) - (keyed - shown),
            page: t.call - t.press,
            read: t.write - t.press,
            write: t.call - t.write,
            longest: t.longest,
            longestAt: t.longestAt,
            dialog: shown - t.call,
            host: t.answer - keyed,
          });
        }
      }
      // Keys typed into the dialog with no export, then during exports until
      // their save call.
      keys[format] = { idle: { latencies: [], missed: 0 }, busy: { latencies: [], missed: 0 } };
      await program.run(readyForKeys, format);
      execFileSync('xdotool', ['windowactivate', '--sync', windowId], { env });
      const idle = await typeUntil(press, () => false, KEYS_WITHOUT_EXPORT);
      await sleep(300);
      addKeys(keys[format].idle, idle, await program.evaluate('globalThis.__keyFrames', 5000));
      for (let run = 0; run < RUNS; run += 1) {
        // No file to replace (a key that reached the save dialog changed the name).
        for (const name of readdirSync(documents)) rmSync(join(documents, name), { force: true });
        const { sent } = await exportOnce(format, true);
        addKeys(keys[format].busy, sent, await program.evaluate('globalThis.__keyFrames', 5000));
      }
    }
    const floors = { cleaning: [], parsing: [] };
    for (let run = 0; run < 3; run += 1) floors.parsing.push(await program.run(readingFloor, 'parsing', 60000));
    for (let run = 0; run < 3; run += 1) floors.cleaning.push(await program.run(readingFloor, 'cleaning', 60000));
    report('real window (WebKitGTK), system save dialog answered with Return', firstOpenLongest, results, [
      ['page', 'press to the save call (read, loss scan, write, base64)'],
      ['read', '  of which press to writing (sections read, loss scan)'],
      ['write', '  of which writing to the save call (the file written, base64)'],
      ['longest', 'longest page task from the press to the save call'],
      ['dialog', 'save call to the save dialog found on screen (hand-off, the dialog drawn; found by polling every 50 ms)'],
      ['host', 'Return in the save dialog to answer (hand-off, write)'],
    ], keys, floors);
  } finally {
    await program?.stop();
    bus.stop();
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

if (ENGINES.includes('chromium')) await chromium();
if (ENGINES.includes('window')) await realWindow();
