// Loads page scripts into one node:vm context, so their pure functions can be
// tested without a browser. A module is run with its import lines and export
// keywords taken out: its imports are then the names the other loaded files
// declare, or stand-ins the test declares in the context.
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

export function loadScripts(paths, extraGlobals = {}) {
  const context = vm.createContext({ console, ...extraGlobals });
  for (const path of paths) {
    const file = resolve(repoRoot, path);
    vm.runInContext(asScript(readFileSync(file, 'utf8')), context, { filename: file });
  }
  return context;
}

// A module's text as a script: the page's modules import and export only
// with whole top-level lines (`import { … } from '…';`, `export function …`).
function asScript(text) {
  return text.replace(/^import [^\n]*;$/gm, '').replace(/^export /gm, '');
}

// Evaluates an expression in the context (page globals declared with let or
// const are reachable only this way) and answers a plain copy of the result.
export function evaluate(context, expression) {
  return vm.runInContext(expression, context);
}
