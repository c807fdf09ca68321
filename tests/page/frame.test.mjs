// The frame around the writing: readable pressed states in every theme, the
// panes at every window width, focus mode and the keyboard shortcuts.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { closeBrowser, waitUntil } from './harness.mjs';
import { openBookInEditor, itemsWithRoots, saveCount, storedBodyContent } from './editor-helpers.mjs';

after(closeBrowser);

const THEMES = ['default-light', 'default-dark', 'warm-light', 'midnight-dark', 'forest-light', 'spruce-dark', 'parchment-light', 'obsidian-dark'];
const ITEMS = itemsWithRoots([{ id: 'f-1', type: 'folder', title: 'Act I', expanded: true, children: [
  { id: 's-1', type: 'scene', title: 'One', content: '<p>alpha beta</p>' },
  { id: 's-2', type: 'scene', title: 'Two', content: '<p>gamma</p>' }] }]);

// The contrast between an element's text colour and the background drawn
// behind it (its own and its ancestors' backgrounds composited), computed
// in the page from whatever colour syntax the styles resolve to.
const measureContrast = (selectors) => {
  const canvas = document.createElement('canvas');
  canvas.width = 1;
  canvas.height = 1;
  const context = canvas.getContext('2d', { willReadFrequently: true });
  const rgba = (color) => {
    context.clearRect(0, 0, 1, 1);
    context.fillStyle = '#000';
    context.fillStyle = color;
    context.fillRect(0, 0, 1, 1);
    const [r, g, b, a] = context.getImageData(0, 0, 1, 1).data;
    return [r, g, b, a / 255];
  };
  const over = (top, bottom) => top.slice(0, 3).map((value, i) => value * top[3] + bottom[i] * (1 - top[3]));
  const background = (element) => {
    const layers = [];
    for (let node = element; node; node = node.parentElement) {
      const layer = rgba(getComputedStyle(node).backgroundColor);
      if (layer[3] > 0) layers.push(layer);
      if (layer[3] === 1) break;
    }
    return layers.reverse().reduce((below, layer) => over(layer, below), [255, 255, 255]);
  };
  const luminance = (rgb) => {
    const [r, g, b] = rgb.map((v) => {
      const c = v / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  return Object.fromEntries(selectors.map((selector) => {
    const element = document.querySelector(selector);
    const back = background(element);
    const text = over(rgba(getComputedStyle(element).color), back);
    const [light, dark] = [luminance(text), luminance(back)].sort((a, b) => b - a);
    return [selector, Math.round(((light + 0.05) / (dark + 0.05)) * 100) / 100];
  }));
};

test('every pressed control and badge keeps 3:1 contrast in all eight themes, and hover still shows', async () => {
  const app = await openBookInEditor(ITEMS);
  try {
    const page = app.page;
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.evaluate(() => {
      toggleSplitScreen();
      document.body.classList.add('focus-mode');
      setHomeButtonState(true);
      document.getElementById('settings-appearance-tab').classList.remove('hidden');
    });
    const pressed = ['#btn-split-screen', '#focus-split-control', '#inspector-type', '#btn-view-editor', '#toolbar-align-left', '#btn-home', '#settings-appearance-tab'];
    const failures = [];
    for (const theme of THEMES) {
      await page.evaluate((name) => setTheme(name, false), theme);
      const ratios = await page.evaluate(measureContrast, pressed);
      for (const [selector, ratio] of Object.entries(ratios)) {
        if (!(ratio >= 3)) failures.push(`${theme} ${selector} ${ratio}`);
      }
      // The engine draws its own parts of controls (number spinners) to match.
      const scheme = await page.evaluate(() => getComputedStyle(document.documentElement).colorScheme);
      if (scheme !== (theme.endsWith('-dark') ? 'dark' : 'light')) failures.push(`${theme} color-scheme ${scheme}`);
    }
    assert.deepEqual(failures, []);

    // Hover changes the background of a mapped top-bar button in every theme.
    await page.evaluate(() => document.body.classList.remove('focus-mode'));
    const button = page.locator('[data-inspector-toggle]');
    const backgroundOf = () => button.evaluate((element) => getComputedStyle(element).backgroundColor);
    for (const theme of THEMES) {
      await page.evaluate((name) => setTheme(name, false), theme);
      await page.mouse.move(640, 500);
      const plain = await backgroundOf();
      await button.hover();
      assert.notEqual(await backgroundOf(), plain, `${theme}: hover shows`);
    }
  } finally {
    await app.stop();
  }
});

const panes = (page) => page.evaluate(() => ({
  binder: !document.getElementById('sidebar').classList.contains('hidden'),
  inspector: !document.getElementById('inspector').classList.contains('hidden'),
  backdrop: !document.getElementById('mobile-pane-backdrop').classList.contains('hidden'),
}));

test('panes follow the window width, and both can be shown again at every width', async () => {
  const app = await openBookInEditor(ITEMS);
  try {
    const page = app.page;
    const binderToggle = page.locator('[data-sidebar-toggle]');
    const inspectorToggle = page.locator('[data-inspector-toggle]');
    const resize = async (width) => {
      await page.setViewportSize({ width, height: 800 });
      const band = width < 770 ? 'compact' : (width < 990 ? 'medium' : 'wide');
      await waitUntil(() => page.evaluate(([w, b]) => window.innerWidth === w && responsiveLayoutBand === b, [width, band]));
    };
    // Shows each pane through its top-bar toggle, and checks that it is on screen.
    const reachBoth = async (width) => {
      for (const [toggle, pane] of [[binderToggle, 'binder'], [inspectorToggle, 'inspector']]) {
        if ((await panes(page)).backdrop) await page.locator('#mobile-pane-backdrop').click({ position: { x: width / 2, y: 700 } });
        if (!(await panes(page))[pane]) await toggle.click();
        assert.equal((await panes(page))[pane], true, `${width}: ${pane} shown`);
        const box = await page.locator(pane === 'binder' ? '#sidebar' : '#inspector').boundingBox();
        assert.ok(box && box.width > 100 && box.x >= 0 && box.x + box.width <= width + 1, `${width}: ${pane} on screen`);
        // The pane and the main area fill the workspace from its top to its foot.
        const workspace = await page.locator('#workspace').boundingBox();
        for (const [name, column] of [[pane, box], ['main area', await page.locator('#main-content').boundingBox()]]) {
          assert.ok(Math.abs(column.y - workspace.y) <= 1 && Math.abs(column.height - workspace.height) <= 1,
            `${width}: the ${name} fills the workspace's height (${column.y}+${column.height} in ${workspace.y}+${workspace.height})`);
        }
      }
    };
    await resize(1000);
    assert.deepEqual(await panes(page), { binder: true, inspector: true, backdrop: false });
    await resize(980);
    assert.deepEqual(await panes(page), { binder: true, inspector: false, backdrop: false });
    await reachBoth(980);
    await resize(760);
    assert.deepEqual(await panes(page), { binder: false, inspector: false, backdrop: false });
    await binderToggle.click();
    assert.deepEqual(await panes(page), { binder: true, inspector: false, backdrop: true });
    await reachBoth(760);
    // In a compact window one pane shows at a time, and the backdrop hides it.
    assert.deepEqual(await panes(page), { binder: false, inspector: true, backdrop: true });
    await page.locator('#mobile-pane-backdrop').click({ position: { x: 100, y: 700 } });
    assert.deepEqual(await panes(page), { binder: false, inspector: false, backdrop: false });
    // The save state stays in view, and choosing a document in the binder
    // closes it over the page.
    assert.equal(await page.locator('#save-indicator').isVisible(), true);
    await binderToggle.click();
    await page.locator('#binder-tree .binder-row', { hasText: 'Two' }).click();
    assert.equal(await page.evaluate(() => activeItemId), 's-2');
    assert.deepEqual(await panes(page), { binder: false, inspector: false, backdrop: false });
    await resize(980);
    await reachBoth(980);
    await resize(1000);
    assert.equal((await panes(page)).backdrop, false);
    await reachBoth(1000);
    assert.deepEqual(await panes(page), { binder: true, inspector: true, backdrop: false });
  } finally {
    await app.stop();
  }
});

test('at 768 px a click inside an open pane stays in the pane', async () => {
  const app = await openBookInEditor(ITEMS);
  try {
    const page = app.page;
    await page.setViewportSize({ width: 768, height: 800 });
    await waitUntil(() => page.evaluate(() => responsiveLayoutBand === 'compact'));
    await page.locator('[data-inspector-toggle]').click();
    await page.locator('#inspector-notes').click();
    assert.deepEqual(await panes(page), { binder: false, inspector: true, backdrop: true });
    assert.equal(await page.evaluate(() => document.activeElement.id), 'inspector-notes');
    await page.keyboard.type('n');
    assert.equal(await page.evaluate(() => findItemById('s-1').notes), 'n');
  } finally {
    await app.stop();
  }
});

test('split screen controls hide and an open split closes below 1100 px', async () => {
  const app = await openBookInEditor(ITEMS);
  try {
    const page = app.page;
    await page.setViewportSize({ width: 1200, height: 800 });
    await page.locator('#btn-split-screen').click();
    assert.equal(await page.evaluate(() => isSplitScreen), true);
    assert.equal(await page.locator('#secondary-editor-container').isVisible(), true);
    await page.setViewportSize({ width: 1099, height: 800 });
    await waitUntil(() => page.evaluate(() => !isSplitScreen));
    assert.equal(await page.locator('#btn-split-screen').isVisible(), false);
    assert.equal(await page.locator('#secondary-editor-container').isVisible(), false);
  } finally {
    await app.stop();
  }
});

test('focus mode can be left from the editor and the corkboard, and with Escape', async () => {
  const app = await openBookInEditor(ITEMS);
  try {
    const page = app.page;
    await page.setViewportSize({ width: 1280, height: 800 });
    const focused = () => page.evaluate(() => document.body.classList.contains('focus-mode'));
    for (const view of ['editor', 'corkboard']) {
      await page.evaluate((mode) => switchMainView(mode), view);
      await page.locator('button[aria-label="Focus Mode (Distraction Free)"]').click();
      assert.equal(await focused(), true);
      assert.equal(await page.locator('#top-nav').isVisible(), false);
      const exit = page.locator(view === 'editor' ? '#focus-exit-control' : '#corkboard-focus-exit-control');
      await exit.click();
      assert.equal(await focused(), false, `${view}: exit control`);
      assert.equal(await page.locator('#top-nav').isVisible(), true);
      assert.equal(await exit.isVisible(), false);
    }
    // Escape first closes an open styled list, then leaves focus mode.
    await page.evaluate(() => switchMainView('editor'));
    await page.keyboard.press('Control+Shift+F');
    assert.equal(await focused(), true);
    await page.locator('#editor-toolbar .custom-select-trigger').first().click();
    assert.ok(await page.evaluate(() => activeCustomSelect !== null));
    await page.keyboard.press('Escape');
    assert.deepEqual(await page.evaluate(() => [activeCustomSelect, document.body.classList.contains('focus-mode')]), [null, true]);
    await page.keyboard.press('Escape');
    assert.equal(await focused(), false);
  } finally {
    await app.stop();
  }
});

test('keyboard shortcuts', async () => {
  const app = await openBookInEditor(ITEMS);
  try {
    const page = app.page;
    await page.setViewportSize({ width: 1280, height: 800 });
    const selectFirstWord = () => page.evaluate(() => {
      const editor = document.getElementById('primary-editor');
      editor.replaceChildren(createCleanEditorFragment('<p>alpha beta</p>'));
      editor.focus();
      const range = document.createRange();
      range.setStart(editor.querySelector('p').firstChild, 0);
      range.setEnd(editor.querySelector('p').firstChild, 5);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
    });
    const cases = [
      // keys, where, expected body HTML (null: unchanged), saves, focus mode after
      ['Control+b', 'editor', '<p><b>alpha</b> beta</p>', 0, false],
      ['Control+Shift+B', 'editor', '<p><b>alpha</b> beta</p>', 0, false],
      ['Meta+i', 'editor', '<p><i>alpha</i> beta</p>', 0, false],
      ['Control+u', 'editor', '<p><u>alpha</u> beta</p>', 0, false],
      ['Control+b', 'title', null, 0, false],
      ['Control+s', 'editor', null, 1, false],
      ['Control+s', 'title', null, 1, false],
      ['Control+Shift+S', 'editor', null, 0, false],
      ['Control+Shift+F', 'editor', null, 0, true],
      ['Control+Shift+F', 'library', null, 0, true],
    ];
    for (const [keys, where, html, saves, focusAfter] of cases) {
      await page.evaluate(() => { switchMainView('editor'); document.body.classList.remove('focus-mode'); });
      await selectFirstWord();
      if (where === 'title') await page.locator('#primary-title-input').focus();
      if (where === 'library') await page.evaluate(() => goHome());
      await waitUntil(async () => (await page.evaluate(() => document.getElementById('save-indicator-text').textContent)) !== 'Saving...');
      // The previous case's autosave (half a second after its key) has been made.
      for (let settled = -1; settled !== await saveCount(page);) {
        settled = await saveCount(page);
        await new Promise((resolve) => setTimeout(resolve, 700));
      }
      const before = await saveCount(page);
      await page.keyboard.press(keys);
      // Saves made at once: a formatting key's own autosave comes half a
      // second later, which a loaded machine can reach before the checks below.
      const savedAtOnce = await saveCount(page) - before;
      const name = `${keys} in the ${where}`;
      const body = await page.evaluate(() => document.getElementById('primary-editor').innerHTML);
      assert.equal(body, html ?? '<p>alpha beta</p>', name);
      if (html) assert.equal(await storedBodyContent(page, 's-1'), html, `${name}: stored`);
      if (saves) await waitUntil(async () => (await saveCount(page)) - before === saves);
      else assert.equal(savedAtOnce, 0, `${name}: saves`);
      if (saves) assert.equal(await saveCount(page) - before, saves, `${name}: saves`);
      assert.equal(await page.evaluate(() => document.body.classList.contains('focus-mode')), focusAfter, `${name}: focus mode`);
    }
  } finally {
    await app.stop();
  }
});
