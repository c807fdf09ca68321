// Waiting in tests: every wait is for a named state, within a bound that
// holds on a busy machine, and a failed wait says what it waited for. A wait
// that needs programs up (a window, a test host, a display) watches them: one
// that ends fails the wait at once, with the last lines of its output.

// Bounds, in milliseconds. A machine running other builds and tests beside
// ours can be several times slower than a quiet one; these leave room for it.
export const BOUND = { short: 30000, window: 60000, program: 120000 };

const LOG_LINES = 30;

// Watches a started child process: its output (the last lines are kept for
// error texts) and its end. Streams that are not piped are simply not kept.
export function watchProgram(name, child) {
  let output = '';
  const keep = (chunk) => {
    output += chunk;
    if (output.length > 64 * 1024) output = output.slice(-32 * 1024);
  };
  child.stdout?.on('data', keep);
  child.stderr?.on('data', keep);
  const watched = {
    name,
    child,
    exit: null,
    // The last lines the program wrote.
    tail(lines = LOG_LINES) {
      return output.trimEnd().split('\n').slice(-lines).join('\n');
    },
    // Why the program can no longer answer, or null while it runs.
    gone() {
      if (!watched.exit) return null;
      const { code, signal, error } = watched.exit;
      const how = error ? `could not start (${error.message})` : signal ? `was ended by ${signal}` : `exited with ${code}`;
      const tail = watched.tail();
      return `${name} ${how}${tail ? `; its last output:\n${tail}` : ' without output'}`;
    },
  };
  watched.ended = new Promise((resolve) => {
    child.on('error', (error) => { watched.exit ??= { error }; resolve(watched.exit); });
    child.on('exit', (code, signal) => { watched.exit = { code, signal }; resolve(watched.exit); });
  });
  return watched;
}

// Programs that must stay up while the test runs (a display, a test host):
// every wait watches them, so a wait on the page of a host that crashed fails
// at once. Each is watched until it is stopped on purpose.
const keptUp = new Set();

// Adds a watched program to those every wait watches; returns the function
// that takes it off again (call it before ending the program). With
// `failuresOnly`, an exit with status 0 is the program's own choice (a second
// instance that hands over to the first, a window that was closed) and fails
// no wait; a crash or an error status does.
export function keepUp(watched, { failuresOnly = false } = {}) {
  const entry = failuresOnly ? { ...watched, gone: () => (watched.exit?.code === 0 ? null : watched.gone()) } : watched;
  keptUp.add(entry);
  return () => keptUp.delete(entry);
}

// Polls a check until it answers truthy and resolves that answer. `what`
// names the awaited state for the error text. Options: timeout, interval,
// programs (watched programs the state depends on; the wait fails as soon as
// one of them has ended), and detail (a function whose answer is added to the
// error text, to show what was seen instead).
export async function waitFor(what, check, { timeout = BOUND.short, interval = 25, programs: own = [], detail } = {}) {
  const programs = [...own, ...keptUp];
  const stop = () => {
    const gone = programs.map((p) => p.gone()).find(Boolean);
    if (gone) throw new Error(`gave up waiting for ${what}: ${gone}`);
  };
  // A check that hangs (a request to a stopped program, say) is given up at
  // the bound, and one that a failed program can no longer answer at once.
  const never = new Promise(() => {});
  const failed = programs.map((p) => p.ended.then(() => (p.gone() ? undefined : never)));
  let timer;
  let overdue = false;
  const late = Symbol('late');
  const bound = new Promise((resolve) => {
    timer = setTimeout(() => { overdue = true; resolve(late); }, timeout);
  });
  try {
    for (;;) {
      stop();
      // A check that fails ends the wait, saying what it was waiting for.
      const answer = Promise.resolve().then(check).catch((error) => {
        const cause = error?.cause ? ` (${error.cause.message ?? error.cause})` : '';
        throw new Error(`while waiting for ${what}: ${error?.message ?? error}${cause}`, { cause: error });
      });
      // An answer that comes after the wait gave up on it is dropped.
      answer.catch(() => {});
      const value = await Promise.race([answer, bound, ...failed]);
      stop();
      if (value && value !== late) return value;
      if (overdue) {
        const seen = detail ? `; ${await Promise.resolve().then(detail).catch((error) => `(${error.message})`)}` : '';
        throw new Error(`timed out after ${timeout / 1000} s waiting for ${what}${seen}`);
      }
      await Promise.race([bound, new Promise((r) => setTimeout(r, interval))]);
    }
  } finally {
    clearTimeout(timer);
  }
}

// Checks that a state holds throughout a span of time: for what may not
// happen (a window that must stay open), where no event marks that it
// will not. Fails at once when the state breaks.
export async function holdsFor(what, check, span, { interval = 50 } = {}) {
  const end = Date.now() + span;
  for (;;) {
    if (!(await check())) throw new Error(`${what} no longer held`);
    if (Date.now() >= end) return;
    await new Promise((r) => setTimeout(r, interval));
  }
}

// What a promise settles to (a program's end, say), or an error naming what
// was awaited once the bound has passed.
export async function settles(what, promise, timeout = BOUND.short) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${timeout / 1000} s waiting for ${what}`)), timeout);
  });
  try {
    return await Promise.race([promise, late]);
  } finally {
    clearTimeout(timer);
  }
}
