// How the page's modules may reach its state, read from their text: every
// announce and listen names an event of the catalogue in state/page-events.js;
// above the state layer no module imports a setter of the state nor writes
// into the model: the named actions of state/ do.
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

// The state's setters: a name set… exported by a state module, but for the
// two that show state rather than change it (the loading overlay and the
// save indicator).
const NOT_SETTERS = new Set(['setAppLoading', 'setSaveIndicator']);

// The model: what the state modules hold and the records below them.
const MODEL_NAMES = new Set(['books', 'manuscriptData', 'typographySettings', 'textMacros', 'binderWordCountCache',
  'googleDriveExcludedBookIds', 'googleDriveAutoSyncBlockedBookIds']);
// Variables that hold a record of the model, by the names the page gives them.
const RECORD_NAMES = 'item|scene|book|folder|manuscript|child|parent|source|copy';
const MUTATORS = 'push|pop|shift|unshift|splice|sort|reverse|fill|copyWithin|add|delete|clear|set';

// What a module above the state layer does to the state that only the state
// layer may: each fault a text.
function stateWriteFaults(path, text) {
  if (/^(state|model)\//.test(path)) return [];
  const faults = [];
  for (const line of text.matchAll(/^import \{([^}]*)\} from '[^']*\/state\/[^']*';$/gm)) {
    for (const name of line[1].split(',').map((part) => part.trim())) {
      if (/^set[A-Z]/.test(name) && !NOT_SETTERS.has(name)) faults.push(`${path}: imports the setter ${name}`);
    }
  }
  const code = text.replace(/^\s*\/\/.*$/gm, '');
  const roots = `${[...MODEL_NAMES].join('|')}|${RECORD_NAMES}`;
  const writes = [
    new RegExp(`\\b(?:${[...MODEL_NAMES].join('|')})(?:\\.\\w+|\\[[^\\]]*\\])*\\s*(?:[-+*/]?=(?!=)|\\+\\+|--)`, 'g'),
    new RegExp(`(?<![\\w$])(?:${RECORD_NAMES})(?:\\.\\w+)*\\.\\w+\\s*(?:[-+*/]?=(?!=)|\\+\\+|--)`, 'g'),
    new RegExp(`(?<![\\w$])(?:${roots})(?:\\.\\w+)*\\.(?:${MUTATORS})\\(`, 'g'),
    new RegExp(`\\bdelete\\s+(?:${roots})\\.`, 'g'),
  ];
  for (const pattern of writes) {
    for (const write of code.matchAll(pattern)) faults.push(`${path}: writes into the model: ${write[0].trim()}`);
  }
  return faults;
}

test('above the state layer no module imports a setter or writes into the model', () => {
  const faults = pageModules().flatMap((file) => stateWriteFaults(relative(APP, file), readFileSync(file, 'utf8')));
  assert.deepEqual(faults, []);
});

test('the check refuses a setter and a write into the model', () => {
  const cases = [
    ["import { setBooks } from '../state/page-state.js';", 1, 'a setter'],
    ["import { setAppLoading } from '../state/loading.js';", 0, 'the loading overlay'],
    ['books.push(book);', 1, 'a new book'],
    ['manuscriptData.title = title;', 1, 'a field of the open book'],
    ['item.content = html;', 1, 'an item\'s field'],
    ['change.item.bodyFormatting = formatting;', 1, 'a field through another object'],
    ['delete item.bodyFormatting;', 1, 'a removed field'],
    ['folder.children.splice(0, 1);', 1, 'a folder\'s children'],
    ['googleDriveExcludedBookIds.add(id);', 1, 'a set of the Drive state'],
    ['button.title = label; element.textContent = item.title; if (item.title === title) {}', 0, 'the page\'s elements, and reads'],
  ];
  for (const [text, count, why] of cases) {
    assert.equal(stateWriteFaults('views/x.js', text).length, count, why);
    assert.equal(stateWriteFaults('state/x.js', text).length, 0, `${why}: in the state layer`);
  }
});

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

// The served paths of every module a module imports statically, itself included.
function importClosure(served, found = new Set()) {
  if (found.has(served)) return found;
  found.add(served);
  const text = readFileSync(join(repoRoot, 'src', served), 'utf8');
  for (const [, path] of text.matchAll(/^import\s[^;]*?\sfrom\s+'(\.[^']+)';$/gms)) {
    importClosure(join(served, '..', path), found);
  }
  return found;
}

test('the page preloads exactly the modules its start-up runs', () => {
  const page = readFileSync(join(repoRoot, 'src/brevane_lite_web_application.html'), 'utf8');
  const preloaded = [...page.matchAll(/<link rel="modulepreload" href="\.\/([^"]+)">/g)].map((m) => `/${m[1]}`);
  assert.match(page, /<script type="module" src="\.\/app\/start\/startup\.js"><\/script>/);
  // The save queue is imported by the saving module as its scripts are first evaluated.
  const started = new Set([...importClosure('/app/start/startup.js'), ...importClosure('/save-coordinator.mjs')]);
  assert.deepEqual([...preloaded].sort(), [...started].sort());
  assert.equal(new Set(preloaded).size, preloaded.length, 'a module preloaded twice');
});
