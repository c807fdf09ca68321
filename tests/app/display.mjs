// A virtual X display with a window manager, and the shipping program inside it.
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

export const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const PROGRAM = join(process.env.ZP_BUILD_DIR || join(ROOT, 'build'), 'host', 'zelto-pennet');

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function waitUntil(check, timeout = 30000) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error('condition not reached: ' + check.toString());
    await sleep(50);
  }
}

export async function startDisplay() {
  let number = 90 + Math.floor(Math.random() * 400);
  while (existsSync(`/tmp/.X11-unix/X${number}`) || existsSync(`/tmp/.X${number}-lock`)) number += 1;
  const display = `:${number}`;
  const xvfb = spawn('Xvfb', [display, '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
  await waitUntil(() => existsSync(`/tmp/.X11-unix/X${number}`));
  const wm = spawn('openbox', [], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' });
  await sleep(300);
  return {
    display,
    stop() {
      wm.kill();
      xvfb.kill();
    },
  };
}

// Runs the program with its own data and cache folders; resolves its end.
export function startProgram(env) {
  const home = mkdtempSync(join(tmpdir(), 'zp-app-'));
  const child = spawn(PROGRAM, [], {
    env: {
      PATH: process.env.PATH,
      HOME: home,
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CACHE_HOME: join(home, 'cache'),
      XDG_CONFIG_HOME: join(home, 'config'),
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (d) => (stdout += d));
  child.stderr.on('data', (d) => (stderr += d));
  const ended = new Promise((resolve) =>
    child.on('exit', (code, signal) => resolve({ code, signal, stdout, stderr })),
  );
  return {
    child,
    home,
    dataDir: join(home, 'data', 'dad.azudoviveru.zevudod'),
    ended,
    cleanup() {
      if (child.exitCode === null) child.kill('SIGKILL');
      rmSync(home, { recursive: true, force: true });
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
