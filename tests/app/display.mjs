// A virtual X display with a window manager, and the shipping program inside it.
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ROOT, fetchAgainIfClosed, startHost, waitUntil as pollUntil } from '../page/harness.mjs';
import { BOUND, keepUp, settles, waitFor, watchProgram } from '../page/wait.mjs';

export { holdsFor } from '../page/wait.mjs';

const BUILD = process.env.ZP_BUILD_DIR || join(ROOT, 'build');
export const PROGRAM = join(BUILD, 'host', 'zelto-pennet');

// A pause for pacing input (events a hand would not send at once); never a
// stand-in for waiting on a state.
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls until the check answers truthy; a window takes longer than a page.
// The options are those of the page tests' waitUntil, or the time limit.
export const waitUntil = (check, options = {}) =>
  pollUntil(check, { timeout: BOUND.window, interval: 50, ...(typeof options === 'number' ? { timeout: options } : options) });

// A virtual display of its own (Xvfb picks a free number, so displays of
// tests run side by side never meet) with a window manager on it. Both are
// watched until stop(): a wait while either is down fails at once.
//
// Displays of other tests start and end beside this one, and the X server's
// choice of a free number can meet one of them: this server then gives up
// ("server already running"), or the window manager cannot open the display
// it was given. Such a start, where the server or the window manager ended
// before the display was up, is tried again with a new server a few times;
// a start that runs out of time is not.
const DISPLAY_START_TRIES = 3;

export async function startDisplay() {
  for (let attempt = 1; ; attempt += 1) {
    const started = await startDisplayOnce();
    if (started.display) return started;
    if (attempt === DISPLAY_START_TRIES) throw started.error;
    process.stderr.write(`the display did not come up (try ${attempt} of ${DISPLAY_START_TRIES}), starting another: ${started.error.message}\n`);
  }
}

// One try: { display, stop } once the window manager answers, or { error }
// (its processes ended) when the server or the window manager ended first;
// any other failure is thrown.
async function startDisplayOnce() {
  // No key autorepeat (-r): on a loaded machine a key that xdotool holds a
  // little long would otherwise repeat, alone once its modifiers are up.
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp', '-r'],
    { stdio: ['ignore', 'pipe', 'pipe', 'pipe'] });
  const server = watchProgram('Xvfb', xvfb);
  let number = '';
  xvfb.stdio[3].on('data', (chunk) => (number += chunk));
  const watched = [];
  let wm = null;
  let manager = null;
  const stop = () => {
    for (const letGo of watched) letGo();
    if (number.trim()) endProcessesOnDisplay(`:${number.trim()}`);
    wm?.kill();
    xvfb.kill();
  };
  watched.push(keepUp(server));
  try {
    // Xvfb writes its display's number once it takes connections.
    await waitFor('Xvfb to take connections', () => /\n/.test(number), { timeout: BOUND.program });
    const display = `:${number.trim()}`;
    wm = spawn('openbox', [], { env: { ...process.env, DISPLAY: display }, stdio: ['ignore', 'pipe', 'pipe'] });
    manager = watchProgram('openbox', wm);
    watched.push(keepUp(manager));
    // The window manager is up once it answers for the display.
    await waitFor('openbox to manage the display', () => {
      try {
        execFileSync('wmctrl', ['-m'], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' });
        return true;
      } catch {
        return false;
      }
    }, { timeout: BOUND.program, interval: 50 });
    return { display, stop };
  } catch (error) {
    const endedEarly = Boolean(server.exit || manager?.exit);
    stop();
    if (!endedEarly) throw error;
    return { error };
  }
}

// Ends what the run left on its display: the session bus that the program
// autolaunched for it and the accessibility bus started on that bus outlive
// the program otherwise. The display is this run's own, so is all of it.
function endProcessesOnDisplay(display) {
  const marker = `DISPLAY=${display}`;
  for (const name of readdirSync('/proc')) {
    const pid = Number(name);
    if (!Number.isInteger(pid) || pid === process.pid) continue;
    try {
      if (readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(marker)) process.kill(pid, 'SIGTERM');
    } catch {
      // gone already, or not ours to read
    }
  }
}

// Runs the program (another build of it when given, with its arguments) with
// its own data and cache folders; resolves its end.
export function startProgram(env, program = PROGRAM, args = []) {
  const home = mkdtempSync(join(tmpdir(), 'zp-app-'));
  const child = spawn(program, args, {
    env: {
      PATH: process.env.PATH,
      // No accessibility bus, which would outlive the program.
      NO_AT_BRIDGE: '1',
      HOME: home,
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CACHE_HOME: join(home, 'cache'),
      XDG_CONFIG_HOME: join(home, 'config'),
      // GTK's accessibility bridge off; what is still started for the display
      // ends with it (startDisplay).
      NO_AT_BRIDGE: '1',
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
    // A process group of its own, so the web engine's helper processes end with it.
    detached: true,
  });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (d) => (stdout += d));
  child.stderr.on('data', (d) => (stderr += d));
  const end = new Promise((resolve) =>
    child.on('exit', (code, signal) => resolve({ code, signal, stdout, stderr })),
  );
  // A crash or an error status fails any wait at once; a status of 0 may be
  // the program's own choice (a close, a second instance handing over).
  const watched = watchProgram('the program', child);
  const letGo = keepUp(watched, { failuresOnly: true });
  return {
    child,
    home,
    dataDir: join(home, 'data', 'dad.azudoviveru.zevudod'),
    // The program's end ({ code, signal, stdout, stderr }), awaited within a
    // bound that starts when it is asked for: a program that does not end
    // fails the test with its last output instead of holding the run.
    get ended() {
      return settles('the program to end', end, BOUND.window).catch((error) => {
        throw new Error(`${error.message}; its last output:\n${watched.tail()}`);
      });
    },
    watched,
    // Kills the program and its helpers on purpose (a crash the test makes):
    // from then on no wait fails because it is gone.
    kill(signal = 'SIGKILL') {
      letGo();
      process.kill(-child.pid, signal);
    },
    cleanup() {
      letGo();
      try {
        process.kill(-child.pid, 'SIGKILL');
      } catch {
        // the group has ended already
      }
      rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    },
  };
}

export function findWindow(display, title) {
  try {
    const out = execFileSync('xdotool', ['search', '--name', `^${title}$`], {
      env: { ...process.env, DISPLAY: display },
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'ignore'],
    });
    return out.trim().split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

// A close request through the window manager, like the title bar's close button.
export function requestClose(display, title) {
  execFileSync('wmctrl', ['-c', title], { env: { ...process.env, DISPLAY: display } });
}

export function windowGeometry(display, id) {
  const out = execFileSync('xdotool', ['getwindowgeometry', id], {
    env: { ...process.env, DISPLAY: display },
    encoding: 'utf8',
  });
  const m = /Geometry: (\d+)x(\d+)/.exec(out);
  return m ? { width: Number(m[1]), height: Number(m[2]) } : null;
}


// A session bus of the caller's own for the program (the file chooser talks
// to one); without it one would be started on the side and outlive the run.
export async function startSessionBus(folder) {
  const socket = join(folder, 'session-bus');
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', `--address=unix:path=${socket}`],
    { stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  const letGo = keepUp(watchProgram('the session bus', bus));
  await waitUntil(() => existsSync(socket));
  return {
    address: `unix:path=${socket}`,
    stop() {
      letGo();
      try {
        process.kill(-bus.pid, 'SIGTERM');
      } catch {
        // ended already
      }
    },
  };
}

// Runs the test host over a data folder for a few storage commands.
export async function withTestHost(dataDir, work) {
  const { port, stop } = await startHost(dataDir);
  try {
    // Tests send it storage commands (save, load), which come out the same
    // when a request is sent twice.
    const invoke = async (command, args) => {
      const reply = await fetchAgainIfClosed(`http://127.0.0.1:${port}/__bridge`, {
        method: 'POST', body: JSON.stringify({ kind: 'invoke', command, args }),
      }).then((r) => r.json());
      if (!reply.ok) throw new Error(reply.error);
      return reply.value;
    };
    return await work(invoke);
  } finally {
    await stop();
  }
}

// The window's pixels: an RGB reader over an xwd capture (32 bits a pixel).
export function captureWindow(display, id) {
  const buf = execFileSync('xwd', ['-id', id, '-silent'], { env: { ...process.env, DISPLAY: display }, maxBuffer: 64 << 20 });
  const u32 = (offset) => buf.readUInt32BE(offset);
  const [width, height, lsbFirst, bitsPerPixel, bytesPerLine] = [u32(16), u32(20), u32(28) === 0, u32(44), u32(48)];
  if (bitsPerPixel !== 32) throw new Error(`unexpected xwd pixel size ${bitsPerPixel}`);
  const start = u32(0) + u32(76) * 12;
  return {
    width,
    height,
    pixel(x, y) {
      const o = start + y * bytesPerLine + x * 4;
      return lsbFirst ? [buf[o + 2], buf[o + 1], buf[o]] : [buf[o + 1], buf[o + 2], buf[o + 3]];
    },
  };
}

// Clicks or drags inside a window with the pointer, in window coordinates.
// Each step is given a moment so the page sees the events one by one, as it
// would from a hand on the mouse.
export async function pointer(display, id, steps) {
  const env = { ...process.env, DISPLAY: display };
  for (const step of steps) {
    // No --sync: it waits for the pointer to move, which never happens when
    // it is at the target already. The warp is done once xdotool has ended.
    if (step.move) execFileSync('xdotool', ['mousemove', '--window', id, String(step.move[0]), String(step.move[1])], { env });
    if (step.down) execFileSync('xdotool', ['mousedown', '1'], { env });
    if (step.up) execFileSync('xdotool', ['mouseup', '1'], { env });
    await sleep(100);
  }
}

const BORDER = [230, 225, 217]; // the binder's right border in the default theme (Warm Ivory Paper)
const CARD = [266, 289]; // the first book card of the library
export const ROW = 400; // a row of the window below the binder's header

// The x of the binder's border (a vertical line of its colour), or null
// while the binder is hidden or the page is still drawing.
function findBorder(capture) {
  const isBorder = (x, y) => capture.pixel(x, y).every((v, i) => Math.abs(v - BORDER[i]) <= 2);
  for (let x = 150; x < 700; x += 1) {
    if (isBorder(x, ROW) && isBorder(x, ROW + 150) && isBorder(x, ROW - 150)) return x;
  }
  return null;
}

// The border once two captures agree on it.
export function binderBorder(display, id) {
  const first = findBorder(captureWindow(display, id));
  return first !== null && findBorder(captureWindow(display, id)) === first ? first : null;
}

// Starts the program over a home folder and opens the library's first book.
export async function openBookInWindow(x, home) {
  const app = startProgram({ DISPLAY: x.display, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache') });
  const [id] = await waitUntil(() => {
    const ids = findWindow(x.display, 'Zelto Pennet');
    return ids.length ? ids : null;
  });
  // Click the book's card until its workspace, with the binder, is shown.
  const border = await waitUntil(async () => {
    await pointer(x.display, id, [{ move: CARD }, { down: true }, { up: true }]);
    return binderBorder(x.display, id);
  });
  return { app, id, border };
}
