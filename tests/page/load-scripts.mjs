// Loads the page's classic scripts into one node:vm context, the way the page
// loads them into one global scope, so their pure functions can be tested
// without a browser.
import { readFileSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

export function loadScripts(paths, extraGlobals = {}) {
  const context = vm.createContext({ console, ...extraGlobals });
  for (const path of paths) {
    const file = resolve(repoRoot, path);
    vm.runInContext(readFileSync(file, 'utf8'), context, { filename: file });
  }
  return context;
}

// Evaluates an expression in the context (page globals declared with let or
// const are reachable only this way) and answers a plain copy of the result.
export function evaluate(context, expression) {
  return vm.runInContext(expression, context);
}
