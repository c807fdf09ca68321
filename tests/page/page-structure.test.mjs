// How the page's modules may reach its state, read from their text: every
// announce and listen names an event of the catalogue in state/page-events.js.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join, relative } from 'node:path';
import { repoRoot } from './load-scripts.mjs';

const APP = join(repoRoot, 'src/app');

function pageModules(folder = APP) {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return pageModules(path);
    return /\.m?js$/.test(entry.name) ? [path] : [];
  });
}

// The catalogue: the exported constant names of page-events.js and their event names.
function eventCatalogue() {
  const text = readFileSync(join(APP, 'state/page-events.js'), 'utf8');
  return new Map([...text.matchAll(/^export const ([A-Z_]+) = '([a-z-]+)';$/gm)].map((m) => [m[1], m[2]]));
}

// The names a module imports from page-events.js.
function importedEvents(text) {
  const line = /^import \{([^}]*)\} from '[^']*page-events\.js';$/m.exec(text);
  return new Set(line ? line[1].split(',').map((name) => name.trim()) : []);
}

// What is wrong in one module's text (path relative to src/app): each fault a text.
function structureFaults(path, text, catalogue) {
  const faults = [];
  const imported = importedEvents(text);
  for (const call of text.matchAll(/\b(announce|listen)\(\s*([^,)]*)/g)) {
    const name = call[2].trim();
    const where = `${path}: ${call[1]}(${name})`;
    if (!catalogue.has(name)) faults.push(`${where} names no event of the catalogue`);
    else if (!imported.has(name) && path !== 'state/page-events.js') faults.push(`${where} does not import the name from page-events.js`);
  }
  return faults;
}

test('every announce and listen of the page names an event of the catalogue', () => {
  const catalogue = eventCatalogue();
  assert.ok(catalogue.size > 20);
  assert.equal(new Set(catalogue.values()).size, catalogue.size, 'two constants name the same event');
  const faults = pageModules().flatMap((file) => {
    const path = relative(APP, file);
    // The catalogue's own module defines announce and listen.
    const text = readFileSync(file, 'utf8').replace(/^export function (announce|listen)\(.*$/gm, '');
    return structureFaults(path, text, catalogue);
  });
  assert.deepEqual(faults, []);
});

test('the check refuses an event named any other way', () => {
  const catalogue = new Map([['ITEM_SELECTED', 'item-selected']]);
  const imports = "import { announce, listen, ITEM_SELECTED } from '../state/page-events.js';\n";
  const cases = [
    [`${imports}announce(ITEM_SELECTED, {});`, 0, 'a catalogued name'],
    [`${imports}announce('item-selected', {});`, 1, 'a string, even of a catalogued event'],
    [`${imports}listen(ITEM_SELECTD, () => {});`, 1, 'a name not in the catalogue'],
    [`${imports}announce(name);`, 1, 'a variable'],
    [`import { announce } from '../state/page-events.js';\nannounce(ITEM_SELECTED);`, 1, 'a name not imported'],
  ];
  for (const [text, count, why] of cases) {
    assert.equal(structureFaults('views/x.js', text, catalogue).length, count, why);
  }
});
