// The page's icon script holds exactly the icons the page names: the rules
// that find the names, and the built script checked against them.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import vm from 'node:vm';
import { loadScripts, evaluate, repoRoot } from './load-scripts.mjs';
import { iconNamesInText, pageIconNames, componentName } from '../../tools/page-assets/icons.mjs';

const BUILD = process.env.ZP_BUILD_DIR || join(repoRoot, 'build');

test('icon names are found where the page writes them whole, and only there', () => {
  const cases = [
    ['<i data-lucide="house" class="h-4 w-4"></i>', ['house']],
    ["glyph.setAttribute('data-lucide', 'copy');", ['copy']],
    ["row.appendChild(createLucideIcon(isOpen ? 'chevron-down' : 'chevron-right', 'h-3.5 w-3.5'));", ['chevron-down', 'chevron-right']],
    ["createIconButton('trash-2', 'Delete book', 'rounded p-1', () => remove(id), 'Delete')", ['trash-2']],
    ["const ICONS_BY_KIND = { a: 1 }; const X = { icon: 'map-pin', color: 'amber' };", ['map-pin']],
    ["const STATUS_ICONS = Object.freeze({ 'To Do': 'circle-dashed', Final: 'circle-check' });", ['circle-dashed', 'circle-check']],
    ["'<button data-lucide=\\\"x\\\"></button>'", ['x']],
    ["const view = 'sidebar'; element.classList.add('menu');", []],
  ];
  for (const [text, expected] of cases) {
    assert.deepEqual([...iconNamesInText(text)].sort(), [...expected].sort(), text);
  }
});

test('the built icon script holds every icon the page names and nothing else', () => {
  const { names, unknown } = pageIconNames(repoRoot);
  assert.deepEqual(unknown, []);
  // The status icons are named through a table of the model.
  const statusIcons = Object.values(evaluate(loadScripts(['src/app/model/model.js']), 'DOCUMENT_STATUS_ICONS'));
  for (const name of ['house', 'settings', ...statusIcons]) assert.ok(names.includes(name), name);

  const sandbox = { window: {}, document: {} };
  vm.runInNewContext(readFileSync(join(BUILD, 'generated', 'page-assets', 'vendor', 'lucide.js'), 'utf8'), sandbox);
  const { lucide } = sandbox.window;
  assert.equal(typeof lucide.createIcons, 'function');
  assert.deepEqual(Object.keys(lucide.icons).sort(), names.map(componentName).sort());
});
