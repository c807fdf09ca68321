// What the real-window typing benchmarks share: the open typing document
// with the caret at its end, the page's record of each key's next frame,
// keys sent through the X server at a steady pace, the processes' CPU time,
// and the figures' summaries.
import { execFileSync } from 'node:child_process';
import { cpSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { findWindow, waitUntil, sleep, withTestHost, PROGRAM } from '../tests/app/display.mjs';
import { inspectProgram } from '../tests/app/webview-remote.mjs';
import { placeCaretAtDocumentEnd, typingBookRecord } from './library-fixture.mjs';

// The engine's floor: the program's own shell showing a bare page (the same
// engine, the same drawing policy), inspected with `appPage: false`.
export const FLOOR = ['floor', join(dirname(dirname(PROGRAM)), 'bench', 'empty_page_shell')];
if (!existsSync(FLOOR[1])) throw new Error(`${FLOOR[1]} is missing: build the project first`);

// Runs each program (the floor among them) once a round, alternately, on the
// display, each with a copy of the seeded data folder and the web engine's
// inspector: run(remote, label, isFloor) measures it.
export async function forEachRun(seed, display, rounds, programs, run) {
  for (let round = 0; round < rounds; round += 1) {
    for (const [label, program] of programs) {
      const isFloor = label === FLOOR[0];
      const home = join(seed, `home-${label}-${round}`);
      cpSync(join(seed, 'data'), join(home, 'data'), { recursive: true });
      const remote = await inspectProgram({ HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache') },
        { display, program, appPage: !isFloor });
      try {
        await run(remote, label, isFloor);
      } finally {
        await remote.stop();
        rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
      }
    }
  }
}

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
export const centile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))];
export const load = () => loadavg().map((v) => v.toFixed(1)).join(' ');
export const ms = (value) => `${value.toFixed(1)} ms`;

// A new temporary folder whose data folder's library holds the typing book,
// its open document of `words` words (the fixture's length when not given).
export async function seedTypingBook(prefix, words) {
  const seed = mkdtempSync(join(tmpdir(), prefix));
  const [bookId, text] = typingBookRecord(words);
  await withTestHost(join(seed, 'data', 'dad.azudoviveru.zevudod'), (invoke) => invoke('save_book', { bookId, book: text, passphrase: null }));
  return seed;
}

// The builds a bench runs, from its command line's `label=program` arguments
// from index `first` on: the current build when none is named.
export function programsFromArguments(first) {
  const programs = process.argv.slice(first).map((arg) => arg.split('='));
  return programs.length > 0 ? programs : [['current', PROGRAM]];
}

// The window's size in the typing benches.
export const [WINDOW_WIDTH, WINDOW_HEIGHT] = [1600, 1000];

// Sizes the run's window and shows the typing page in it (see
// showTypingPage); answers the window's id and the editor's place.
export async function showTypingWindow(remote, display, isFloor, place) {
  const [id] = findWindow(display, 'Zelto Pennet');
  execFileSync('xdotool', ['windowsize', '--sync', id, String(WINDOW_WIDTH), String(WINDOW_HEIGHT)], { env: { ...process.env, DISPLAY: display } });
  await sleep(500);
  return { id, place: await showTypingPage(remote, isFloor, place) };
}

// The floor's bare page set like the program's editor (`place`, read in a
// program's run before it), or the program's typing document open; answers
// the editor's place for the floor's next run.
export async function showTypingPage(remote, isFloor, place) {
  if (isFloor) {
    await showFloorPage(remote, place);
    return place;
  }
  await openTypingDocument(remote);
  return remote.run(readEditorPlace);
}

// When the writing checker of the last program's page was loaded: it rests
// (its worker ends, and the engine frees its memory) CHECKER_REST_MS after.
let checkerReadyAt = 0;
const CHECKER_REST_MS = 30000;
// Notes that the writing checker of the page about to be measured has just
// loaded (waitUntilSettled waits for its rest).
export const noteCheckerReady = () => { checkerReadyAt = performance.now(); };

// The program's library on screen with its one book, the writing checker
// loaded (typing is measured, not start-up), the book's first document open
// and the caret at its end.
export async function openTypingDocument(remote) {
  await waitUntil(() => remote.evaluate(`document.getElementById('app-loading').style.display === 'none' && books.length === 1`, 5000).catch(() => false), 120000);
  await waitUntil(() => remote.evaluate(`!!window.harperGrammarReady`, 5000).catch(() => false), 120000);
  await remote.run(() => window.harperGrammarReady.then(() => null, () => null));
  noteCheckerReady();
  await remote.run(async () => {
    await openBook('book-1');
    selectItem('s-1');
  });
  await remote.run(placeCaretAtDocumentEnd);
}

// Run in the program's page: where the open document's body and its
// scroller are and how the body is set, for the floor's bare page.
export async function readEditorPlace() {
  const editor = document.getElementById('primary-editor');
  const scroller = document.getElementById('editor-scroll');
  const outer = scroller.getBoundingClientRect();
  const box = editor.getBoundingClientRect();
  const style = getComputedStyle(editor);
  return {
    html: editor.innerHTML,
    scroller: { left: outer.left, top: outer.top, width: outer.width, height: outer.height },
    left: box.left - outer.left,
    top: box.top - outer.top + scroller.scrollTop,
    width: box.width,
    font: style.font,
    color: style.color,
    background: getComputedStyle(document.body).backgroundColor
  };
}

// Shows the bare page in the floor's shell. The inspector takes no large
// message, so the paragraphs go to the page in pieces first.
export async function showFloorPage(remote, place) {
  const { html, ...rest } = place;
  await remote.evaluate('globalThis.__barePageHtml = ""; 0');
  for (let i = 0; i < html.length; i += 20000) {
    await remote.evaluate(`globalThis.__barePageHtml += ${JSON.stringify(html.slice(i, i + 20000))}; 0`);
  }
  await remote.run(showBarePage, rest);
}

// Run in the floor's page: the paragraphs in an editable element set like the
// editor's body, in a scroller where the editor's is and with the program's
// scrollbars, focused, the caret at the end of the text and scrolled to it.
export async function showBarePage(place) {
  document.body.replaceChildren();
  document.body.style.cssText = `margin:0;overflow:hidden;background:${place.background}`;
  const scroller = document.createElement('div');
  const { left, top, width, height } = place.scroller;
  scroller.style.cssText = `position:absolute;left:${left}px;top:${top}px;width:${width}px;height:${height}px;overflow-y:auto`;
  const editor = document.createElement('div');
  editor.contentEditable = 'true';
  editor.style.cssText = `margin:${place.top}px 0 40px ${place.left}px;width:${place.width}px;font:${place.font};color:${place.color};outline:none`;
  editor.innerHTML = globalThis.__barePageHtml;
  scroller.append(editor);
  document.body.append(scroller);
  // The program's own thin scrollbars: the engine's themed ones fade in and
  // out, drawing a frame after frame of their own.
  const sheet = new CSSStyleSheet();
  sheet.replaceSync('::-webkit-scrollbar { width: 6px; height: 6px; } ::-webkit-scrollbar-track { background: transparent; } ::-webkit-scrollbar-thumb { background: rgba(156, 163, 175, 0.4); border-radius: 9999px; }');
  document.adoptedStyleSheets = [sheet];
  editor.focus();
  const last = editor.lastElementChild.lastChild;
  getSelection().collapse(last, last.data.length);
  scroller.scrollTop = scroller.scrollHeight;
}

// Run in the program's page: until no write is pending or running.
export async function waitForSavesToSettle() {
  const settled = () => autosaveTimer === null && document.getElementById('save-indicator-text').textContent !== 'Saving...';
  while (!settled()) await new Promise((resolve) => setTimeout(resolve, 50));
}

// Run in the page: records, for each keydown, its arrival and the end of the
// first frame after it (a task queued from the frame's callback), on the
// machine's clock, in window.__keyArrivals and window.__keyFrames. The clock
// is read as the bench reads it (Date.now): the engine's time origin plus
// its monotonic time drifted from it by up to 0.2 s in a run, when the
// machine's clock was set meanwhile, and gave keys framed before they were sent.
export async function recordKeyFrames() {
  window.__keyFrames = [];
  window.__keyArrivals = [];
  let count = 0;
  document.addEventListener('keydown', () => {
    const index = count;
    count += 1;
    window.__keyArrivals[index] = Date.now();
    requestAnimationFrame(() => {
      // The port is closed once heard: an open port with a listener stays
      // alive, and in WebKit each key's frame took longer with every port left
      // open (9 ms to 18 ms over a thousand keys).
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        window.__keyFrames[index] = Date.now();
        channel.port1.close();
      };
      channel.port2.postMessage(null);
    });
  }, true);
}

// Sends `count` keys to the window, one every `gap` ms: by default a word of
// five letters, then a space; `keyOf(n)` names the nth key otherwise.
// Answers the times they were sent.
export async function typeKeys(display, windowId, count, gap, keyOf = (key) => (key % 6 === 5 ? 'space' : 'a')) {
  const env = { ...process.env, DISPLAY: display };
  execFileSync('xdotool', ['windowactivate', windowId], { env });
  await sleep(500);
  const sent = [];
  for (let key = 0; key < count; key += 1) {
    sent.push(Date.now());
    execFileSync('xdotool', ['key', keyOf(key)], { env });
    const wait = sent[key] + gap - Date.now();
    if (wait > 0) await sleep(wait);
  }
  return sent;
}

// Per key: sent -> next frame, sent -> keydown, keydown -> next frame, from
// the page's records; keys that drew no frame are counted apart.
export function keyTimings(sent, frames, arrivals) {
  const out = { frames: [], arrivals: [], drawing: [], missed: 0 };
  sent.forEach((at, key) => {
    if (typeof frames[key] !== 'number') {
      out.missed += 1;
      return;
    }
    out.frames.push(frames[key] - at);
    out.arrivals.push(arrivals[key] - at);
    out.drawing.push(frames[key] - arrivals[key]);
  });
  return out;
}

// Adds one round to a program's results: the CPU per key of its web and
// window processes ([web, window] before and after, in ms) and the median
// time from a key sent to its frame.
export function noteKeyRound(result, { before, after, keys, sent, frames, arrivals, loadAtStart }) {
  const timings = keyTimings(sent, frames, arrivals);
  result.web.push((after[0] - before[0]) / keys);
  result.window.push((after[1] - before[1]) / keys);
  result.frames.push(median(timings.frames));
  result.missed += timings.missed;
  result.loads.push(loadAtStart);
}

// The process and its descendants, as [pid, command name].
export function processTree(root) {
  const parents = new Map();
  const names = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'latin1');
      const close = stat.lastIndexOf(')');
      names.set(Number(entry), stat.slice(stat.indexOf('(') + 1, close));
      parents.set(Number(entry), Number(stat.slice(close + 2).split(' ')[1]));
    } catch {
      // ended meanwhile
    }
  }
  const tree = [[root, names.get(root)]];
  for (let i = 0; i < tree.length; i += 1) {
    for (const [pid, parent] of parents) if (parent === tree[i][0]) tree.push([pid, names.get(pid)]);
  }
  return tree;
}

// The window's process (the program) and its web engine's page process.
export function windowAndWebProcesses(programPid) {
  const web = processTree(programPid).find(([, name]) => /^WebKitWebProces/.test(name));
  if (!web) throw new Error('the web process of the window was not found');
  return { window: programPid, web: web[0] };
}

const TICK_MS = 1000 / Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());

// The CPU time (user and system) a process has used, in ms.
export function processCpuMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return (Number(fields[11]) + Number(fields[12])) * TICK_MS;
}

// Waits until the web process has settled after the page was shown: the
// engine frees what start-up left behind (collections, and its allocator
// handing the freed memory back, in bursts up to some ten seconds after the
// page was shown), and keys measured in that span would be charged with it.
// `cpu` is the web process's id, or a function answering the CPU time (ms)
// of the processes that must settle. Settled: at least `shortestMs` passed,
// and two spans of a second in a row in which they used at most `quietMs`
// of CPU; at most `longestMs`. In a program's page (`checker`) the writing
// checker has rested too: keys measured from some seconds after start-up
// would otherwise meet its end. Answers the milliseconds waited.
export async function waitUntilSettled(cpu, { checker = false, shortestMs = 10000, quietMs = 15, longestMs = 45000 } = {}) {
  const used = typeof cpu === 'function' ? cpu : () => processCpuMs(cpu);
  const started = performance.now();
  if (checker) shortestMs = Math.max(shortestMs, checkerReadyAt + CHECKER_REST_MS + 2000 - started);
  let quietSpans = 0;
  let before = used();
  while ((quietSpans < 2 || performance.now() - started < shortestMs) && performance.now() - started < longestMs) {
    await sleep(1000);
    const now = used();
    quietSpans = now - before <= quietMs ? quietSpans + 1 : 0;
    before = now;
  }
  return performance.now() - started;
}
