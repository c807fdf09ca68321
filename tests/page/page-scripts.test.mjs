// The page's scripts load without a DOM, lowest layer first, and their
// stored-settings readers keep only valid values.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadScripts, evaluate } from './load-scripts.mjs';
import { PAGE_MODULES } from './page-modules.mjs';

// The head's first-paint script, then the page's modules, lowest layer first.
function pageScripts() {
  return ['src/app/first-paint-theme.js', ...PAGE_MODULES.map((path) => `src${path}`)];
}

function loadPage() {
  return loadScripts(pageScripts());
}

test('the page scripts load in order without a DOM', () => {
  const scripts = pageScripts();
  // The head's first-paint script, then the modules from the model layer on.
  assert.equal(scripts[0], 'src/app/first-paint-theme.js');
  assert.match(scripts[1], /^src\/app\/model\//);
  assert.equal(scripts.at(-1), 'src/app/start/startup.js');
  const context = loadPage();
  assert.equal(evaluate(context, 'typeof bootstrapApplication'), 'function');
});

test('stored macros: invalid, duplicate and non-object entries are dropped', () => {
  const context = loadPage();
  const cases = [
    [undefined, []],
    ['sig', []],
    [[null, 3, 'x', { abbreviation: '/sig', text: '  Best,\nAnn  ' }, { abbreviation: 'sig', text: 'again' },
      { abbreviation: 'Sig', text: 'case differs' }, { abbreviation: ' /x', text: 'space before slash' },
      { abbreviation: 'a b', text: 'space' }, { abbreviation: 'émoji_1-2', text: 'letters' },
      { abbreviation: 'e', text: '   ' }, { text: 'no abbreviation' }, { abbreviation: 42, text: 7 }],
    [{ abbreviation: 'sig', text: 'Best,\nAnn' }, { abbreviation: 'Sig', text: 'case differs' },
      { abbreviation: 'émoji_1-2', text: 'letters' }, { abbreviation: '42', text: '7' }]]
  ];
  for (const [stored, expected] of cases) {
    context.stored = stored;
    assert.deepEqual(JSON.parse(JSON.stringify(evaluate(context, 'normalizeTextMacros(stored)'))), expected);
  }
});

test('stored typography: only a known body font and size are taken', () => {
  const context = loadPage();
  const defaults = { bodyFont: 'Roboto', bodySize: '18px', titleFont: 'Merriweather', titleSize: '28px', titleWeight: '700' };
  const cases = [
    [{ bodyFont: 'Lato', bodySize: '24px', titleFont: 'Arial', titleSize: '40px' }, { ...defaults, bodyFont: 'Lato', bodySize: '24px' }],
    [{ bodyFont: 'Comic Sans', bodySize: '15px' }, defaults],
    [{ bodyFont: 'system-ui' }, { ...defaults, bodyFont: 'system-ui' }],
    ['Lato', defaults],
    [null, defaults]
  ];
  for (const [stored, expected] of cases) {
    context.stored = stored;
    assert.deepEqual(JSON.parse(JSON.stringify(evaluate(context, 'normalizeTypographySettings(stored)'))), expected);
  }
  assert.equal(evaluate(context, 'EDITOR_FONT_FAMILIES.length'), 35);
});
