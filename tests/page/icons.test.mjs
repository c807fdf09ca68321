// Every icon the page names must exist in the Lucide build the page set serves.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { loadScripts, evaluate, repoRoot } from './load-scripts.mjs';

const require = createRequire(import.meta.url);
const lucide = require(join(repoRoot, 'node_modules/lucide/dist/umd/lucide.min.js'));

// The icon library's own name rule: words split at "-", each capitalised.
const toComponentName = (name) => name.split('-').map((part) => part.charAt(0).toUpperCase() + part.slice(1)).join('');

function iconNamesInSources() {
  const names = new Set();
  const sources = [join(repoRoot, 'src/brevane_lite_web_application.html'),
    ...readdirSync(join(repoRoot, 'src/app')).map((file) => join(repoRoot, 'src/app', file))];
  for (const file of sources) {
    const text = readFileSync(file, 'utf8');
    for (const match of text.matchAll(/data-lucide=["']([a-z0-9-]+)["']/g)) names.add(match[1]);
    for (const match of text.matchAll(/['"]data-lucide['"],\s*['"]([a-z0-9-]+)['"]/g)) names.add(match[1]);
  }
  const context = loadScripts(['src/app/model.js']);
  Object.values(evaluate(context, 'DOCUMENT_STATUS_ICONS')).forEach((name) => names.add(name));
  return [...names];
}

test('every icon named by the page resolves in the served icon set', () => {
  const names = iconNamesInSources();
  assert.ok(names.length > 5);
  const missing = names.filter((name) => !lucide.icons[toComponentName(name)]);
  assert.deepEqual(missing, []);
  assert.equal(lucide.icons[toComponentName('no-such-icon-here')], undefined);
});
