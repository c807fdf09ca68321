// What the build makes for the page: the compiled style sheet covers every
// class the page uses, only the icons the page names ship and all of them
// draw, every font of the editor's list comes from the page set, nothing is
// requested from outside the page's origin, and the first frame is painted
// in the author's last theme.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { compile } from 'tailwindcss';
import { startApp, closeBrowser, ROOT } from './harness.mjs';
import { DRIVE_OFF, waitForStartup, record, seedAndRestart } from './page-helpers.mjs';
import { pageIconNames } from '../../tools/page-assets/icons.mjs';

after(closeBrowser);

// Records every class any element of the page carries at any moment, from
// the start of the document on.
const CLASS_RECORDER = `
  globalThis.__usedClasses = new Set();
  const note = (element) => element.classList && element.classList.forEach((c) => __usedClasses.add(c));
  const noteTree = (node) => {
    if (node.nodeType !== 1) return;
    note(node);
    node.querySelectorAll('*').forEach(note);
  };
  new MutationObserver((records) => {
    for (const r of records) {
      if (r.type === 'attributes') note(r.target);
      else r.addedNodes.forEach(noteTree);
    }
  }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['class'] });
`;

// The class names the page's style sheets have rules for.
function classesWithRules() {
  const names = new Set();
  const walk = (rules) => {
    for (const rule of rules) {
      if (rule.selectorText) {
        for (const m of rule.selectorText.matchAll(/\.((?:\\.|[\w-])+)/g)) names.add(m[1].replace(/\\(.)/g, '$1'));
      }
      if (rule.cssRules) walk(rule.cssRules);
    }
  };
  for (const sheet of document.styleSheets) walk(sheet.cssRules);
  return [...names];
}

// The classes among these that Tailwind, configured as the page is, would
// turn into a rule: those must have one in the compiled sheet.
async function tailwindUtilities(classes) {
  const base = join(ROOT, 'node_modules', 'tailwindcss');
  const loadStylesheet = async (id) => {
    const file = id === 'tailwindcss' ? join(base, 'index.css') : join(base, id.replace(/^tailwindcss\//, ''));
    return { path: file, base, content: readFileSync(file, 'utf8') };
  };
  const input = readFileSync(join(ROOT, 'tools', 'page-assets', 'tailwind.css'), 'utf8');
  const compiler = await compile(input, { base, loadStylesheet });
  const utilities = [];
  let before = compiler.build([]);
  for (const name of classes) {
    const after = compiler.build([name]);
    if (after !== before) utilities.push(name);
    before = after;
  }
  return utilities;
}

// Walks the page through its views, panes, lists, dialogs and themes.
async function visitPageStates(page) {
  await page.evaluate(async () => {
    const step = async (name, work) => {
      if (typeof globalThis[name] !== 'function') return;
      await work();
      await new Promise((resolve) => requestAnimationFrame(resolve));
    };
    await step('openBook', () => openBook('book-1'));
    await step('switchMainView', () => switchMainView('editor'));
    await step('selectItem', () => selectItem('s-1'));
    await step('setSaveIndicator', () => setSaveIndicator('saving'));
    await step('setSaveIndicator', () => setSaveIndicator('failed'));
    await step('setSaveIndicator', () => setSaveIndicator('saved'));
    await step('toggleBinderAddMenu', () => toggleBinderAddMenu());
    await step('closeBinderAddMenu', () => closeBinderAddMenu());
    for (const id of ['toolbar-font-family', 'toolbar-line-height', 'inspector-status']) {
      await step('openCustomSelect', () => openCustomSelect(document.getElementById(id)));
      await step('closeCustomSelect', () => closeCustomSelect());
    }
    await step('toggleSplitScreen', () => toggleSplitScreen());
    await step('toggleSplitScreen', () => toggleSplitScreen());
    await step('toggleFocusMode', () => toggleFocusMode());
    await step('toggleFocusMode', () => toggleFocusMode());
    await step('selectItem', () => selectItem('f-1'));
    const reference = manuscriptData.items.find((item) => item.title === 'Character');
    if (reference && reference.children && reference.children[0]) await step('selectItem', () => selectItem(reference.children[0].id));
    await step('switchMainView', () => switchMainView('corkboard'));
    await step('switchMainView', () => switchMainView('editor'));
    await step('goHome', () => goHome());
    await step('openNewBookModal', () => openNewBookModal());
    await step('closeNewBookModal', () => closeNewBookModal());
    await step('deleteBookFromLibrary', () => deleteBookFromLibrary('book-1'));
    await step('closeDeleteModal', () => closeDeleteModal());
    await step('openSettings', () => openSettings());
    for (const category of ['sync', 'macros', 'appearance']) {
      await step('setSettingsCategory', () => setSettingsCategory(category));
    }
    await step('setAppLoading', () => setAppLoading(true, 'Loading…'));
    await step('setAppLoading', () => setAppLoading(false));
    for (const theme of THEME_NAMES) await step('setTheme', () => setTheme(theme, false));
    await step('closeSettings', () => closeSettings());
  });
}

test('every class the page uses is styled, every icon it names is drawn, and nothing comes from outside', async () => {
  const app = await startApp({ stubs: DRIVE_OFF, initScript: CLASS_RECORDER });
  try {
    const sample = await app.page.evaluate(() => JSON.parse(JSON.stringify(SAMPLE_MANUSCRIPT)));
    sample.items.push({ id: 'r-1', type: 'folder', title: 'Character', children: [{ id: 'c-1', type: 'reference', referenceType: 'character', title: 'Mara', content: '<p>Analyst</p>' }] });
    await seedAndRestart(app, [['book-1', record({ id: 'book-1', title: 'Sample', manuscript: sample, modifiedAt: 5 }, { macros: [{ abbreviation: 'sig', text: 'Ann' }] })]]);
    await visitPageStates(app.page);

    const { used, styled, undrawn, served } = await app.page.evaluate((rulesSource) => {
      const rules = new Set((0, eval)(`(${rulesSource})`)());
      return {
        used: [...__usedClasses].sort(),
        styled: [...rules],
        undrawn: [...document.querySelectorAll('[data-lucide]:not(svg)')].map((e) => e.getAttribute('data-lucide')),
        served: Object.keys(window.lucide.icons),
      };
    }, classesWithRules.toString());
    assert.ok(used.length > 100, `only ${used.length} classes seen`);
    const styledSet = new Set(styled);
    const unstyled = used.filter((name) => !styledSet.has(name));
    assert.deepEqual(await tailwindUtilities(unstyled), [], 'utility classes the compiled style sheet lacks');

    // Icons: all drawn, and the served set is exactly the set the page names.
    assert.deepEqual(undrawn, []);
    const { names } = pageIconNames(ROOT);
    const component = (name) => name.split('-').map((p) => p[0].toUpperCase() + p.slice(1)).join('');
    assert.deepEqual(served.sort(), names.map(component).sort());

    // No style compiler in the page.
    const head = await app.page.evaluate(() => ({
      scripts: [...document.scripts].map((s) => s.getAttribute('src') || 'inline'),
      tailwindStyles: document.querySelectorAll('style[type="text/tailwindcss"]').length,
      tailwindGlobal: typeof globalThis.tailwind,
    }));
    assert.ok(!head.scripts.some((src) => /tailwind/.test(src)), head.scripts.join(' '));
    assert.equal(head.tailwindStyles, 0);
    assert.equal(head.tailwindGlobal, 'undefined');

    assert.deepEqual(app.outsideRequests, []);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.stop();
  }
});

test('every font of the editor list, and the interface fonts, load from the page set', async () => {
  const app = await startApp({ stubs: DRIVE_OFF });
  try {
    await waitForStartup(app.page);
    const result = await app.page.evaluate(async () => {
      const families = [...document.querySelectorAll('#toolbar-font-family optgroup[label="Google Fonts"] option')].map((o) => o.value);
      const faces = [];
      for (const family of families) {
        for (const style of ['', 'bold ', 'italic ']) {
          const loaded = await document.fonts.load(`${style}16px "${family}"`, 'Ag');
          faces.push({ family, style, count: loaded.length, ok: loaded.every((face) => face.status === 'loaded') });
        }
      }
      const ui = await Promise.all(['500 14px Inter', '600 14px Inter', '700 28px Merriweather']
        .map(async (font) => ({ font, count: (await document.fonts.load(font, 'Ag')).length })));
      const inFont = (family) => {
        const canvas = document.createElement('canvas').getContext('2d');
        canvas.font = `40px "${family}", monospace`;
        return canvas.measureText('Quick brown fox jumps').width;
      };
      return { families, faces, ui, differs: inFont('Zeyada') !== inFont('no such family') };
    });
    assert.equal(result.families.length, 30);
    const missing = result.faces.filter((f) => f.style === '' && (f.count === 0 || !f.ok)).map((f) => f.family);
    assert.deepEqual(missing, []);
    // Bold and italic use the family's own faces where it has them, and never fail.
    assert.ok(result.faces.every((f) => f.ok));
    assert.ok(result.faces.filter((f) => f.style === 'italic ' && f.count > 0).length >= 10);
    assert.deepEqual(result.ui.filter((u) => u.count === 0), []);
    assert.ok(result.differs, 'text set in a shipped font looks like the fallback');
    assert.deepEqual(app.outsideRequests, []);
  } finally {
    await app.stop();
  }
});

// The state of the first frame: what the page looks like before it is drawn.
const FIRST_FRAME = `
  requestAnimationFrame(() => {
    globalThis.__firstFrame = {
      html: document.documentElement.className,
      body: document.body ? document.body.className : null,
      background: document.body ? getComputedStyle(document.body).backgroundColor : null,
    };
  });
`;

test('the first frame is painted in the theme applied last, and start-up keeps it until the library has one', async () => {
  const app = await startApp({ stubs: DRIVE_OFF, initScript: FIRST_FRAME });
  try {
    await waitForStartup(app.page);
    // Nothing remembered yet: the default theme, light.
    let first = await app.page.evaluate(() => __firstFrame);
    assert.doesNotMatch(first.html, /\bdark\b/);
    assert.equal(await app.page.evaluate(() => getCurrentTheme()), 'warm-light');

    const dark = await app.page.evaluate(() => {
      setTheme('midnight-dark', false);
      return getComputedStyle(document.body).backgroundColor;
    });
    await app.restart();
    first = await app.page.evaluate(() => __firstFrame);
    assert.match(first.html, /\bdark\b/);
    assert.match(first.body, /\btheme-palette\b/);
    assert.match(first.body, /\btheme-midnight-dark\b/);
    assert.equal(first.background, dark);
    await waitForStartup(app.page);
    // An empty library keeps the theme the page started in; its colour is announced.
    const state = await app.page.evaluate(() => {
      const probe = document.createElement('div');
      probe.style.color = document.querySelector('meta[name="theme-color"]').content;
      document.body.appendChild(probe);
      const announced = getComputedStyle(probe).color;
      probe.remove();
      return { theme: getCurrentTheme(), dark: document.documentElement.classList.contains('dark'), announced };
    });
    assert.deepEqual(state, { theme: 'midnight-dark', dark: true, announced: dark });

    // A restored library's own theme wins, and is the one remembered.
    await seedAndRestart(app, [['book-1', record({ id: 'book-1', title: 'Light', manuscript: { title: 'Light', items: [] }, modifiedAt: 5 }, { theme: 'forest-light' })]]);
    assert.equal(await app.page.evaluate(() => getCurrentTheme()), 'forest-light');
    await app.restart();
    first = await app.page.evaluate(() => __firstFrame);
    assert.doesNotMatch(first.html, /\bdark\b/);
    assert.match(first.body, /\btheme-forest-light\b/);

    // A damaged remembered value is ignored.
    await app.page.evaluate(() => localStorage.setItem('zelto-theme', '{"theme":"x<y","dark":true}'));
    await app.restart();
    first = await app.page.evaluate(() => __firstFrame);
    assert.doesNotMatch(first.html, /\bdark\b/);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.stop();
  }
});
