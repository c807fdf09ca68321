// Writing-check figures in the shipping program's own window (WebKitGTK under
// Xvfb): the checker the page starts after start-up, then a second checker
// started in the running page, with the page thread's longest timer gap and
// the web process's memory before and after that load.
//
// Usage: ZP_BUILD_DIR=build node bench/writing-check-window.mjs
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { inspectProgram } from '../tests/app/webview-remote.mjs';

// Resident memory of the program's web process, in MiB.
function webProcessMemory(programPid) {
  const listing = execFileSync('ps', ['-o', 'pid=,comm=', '--ppid', String(programPid)], { encoding: 'utf8' });
  const line = listing.split('\n').find((entry) => /WebKitWebProces/.test(entry));
  if (!line) return NaN;
  const status = readFileSync(`/proc/${line.trim().split(/\s+/)[0]}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]) / 1024;
}

// Runs in the page: waits for the page's own checker, then starts a second
// one while a 4 ms timer notes the longest gap between its runs.
async function loadTwice() {
  const seen = performance.now();
  while (!window.harperGrammarReady) await new Promise((resolve) => setTimeout(resolve, 5));
  const setAt = performance.now();
  await window.harperGrammarReady;
  const first = { waitedFromConnect: setAt - seen, setToReady: performance.now() - setAt };
  window.__firstChecker = window.harperGrammarReady;
  return first;
}

async function loadAgain() {
  let last = performance.now();
  let gap = 0;
  const timer = setInterval(() => { const now = performance.now(); gap = Math.max(gap, now - last); last = now; }, 4);
  window.harperGrammarReady = undefined;
  const start = performance.now();
  startWritingChecker();
  const checker = await window.harperGrammarReady;
  const load = performance.now() - start;
  // 1,000 words in short sentences, one word in ten misspelt.
  const text = 'She will go tomorow and the signal answered before nobody. '.repeat(100);
  const lintStart = performance.now();
  const lints = await checker.lint(text, { language: 'plaintext' });
  const lint = performance.now() - lintStart;
  clearInterval(timer);
  return { load, gap, lint, issues: lints.length };
}

const ms = (value) => `${value.toFixed(0)} ms`;
const program = await inspectProgram();
try {
  const first = await program.run(loadTwice, null, 120000);
  // Let the page settle before the memory is read.
  await new Promise((resolve) => setTimeout(resolve, 2000));
  const before = webProcessMemory(program.app.child.pid);
  const again = await program.run(loadAgain, null, 120000);
  await new Promise((resolve) => setTimeout(resolve, 2000));
  const after = webProcessMemory(program.app.child.pid);
  console.log(`page's own checker: ready ${ms(first.setToReady)} after its worker started (seen ${ms(first.waitedFromConnect)} after the inspector connected)`);
  console.log(`a second checker: load ${ms(again.load)}, longest timer gap on the page thread meanwhile ${ms(again.gap)}; lint of 1000 words ${ms(again.lint)} (${again.issues} issues)`);
  console.log(`web process memory: ${before.toFixed(0)} MiB before the second load, ${after.toFixed(0)} MiB after (+${(after - before).toFixed(0)} MiB)`);
} finally {
  await program.stop();
}
