// Icons, tooltips and the styled lists on the main page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, closeBrowser } from './harness.mjs';
import { DRIVE_OFF, waitForStartup } from './page-helpers.mjs';

let app;
before(async () => {
  app = await startApp({ stubs: DRIVE_OFF });
  await waitForStartup(app.page);
});
after(async () => {
  await app?.stop();
  await closeBrowser();
});

// Adds a native list to the page and enhances it; answers the trigger's selector.
async function addList(page, { id, top, disabled = false }) {
  await page.evaluate(({ listId, listTop, isDisabled }) => {
    const host = document.createElement('div');
    host.style.cssText = `position: fixed; left: 20px; top: ${listTop}px; width: 200px; z-index: 60`;
    const select = document.createElement('select');
    select.id = listId;
    select.disabled = isDisabled;
    const group = document.createElement('optgroup');
    group.label = 'Group A';
    for (let n = 1; n <= 12; n += 1) {
      const option = new Option(`Option <${n}>`, `v${n}`);
      (n <= 6 ? group : select).appendChild(option);
    }
    select.prepend(group);
    select.value = 'v2';
    select.addEventListener('change', () => { window.changes = (window.changes ?? 0) + 1; });
    host.appendChild(select);
    document.body.appendChild(host);
    enhanceSelect(select);
  }, { listId: id, listTop: top, isDisabled: disabled });
  return `#${id} + .custom-select-trigger`;
}

const overlayState = (page) => page.evaluate(() => {
  const overlay = document.querySelector('.custom-select-overlay');
  return overlay ? { top: overlay.getBoundingClientRect().top, options: overlay.querySelectorAll('.custom-select-option').length, groups: [...overlay.querySelectorAll('.custom-select-group-label')].map((g) => g.textContent) } : null;
});

test('a styled list opens, chooses, and closes by trigger, outside press and Escape', async () => {
  const page = app.page;
  const trigger = await addList(page, { id: 'test-list', top: 60 });
  assert.equal(await page.textContent(trigger), 'Option <2>');
  assert.equal(await page.getAttribute(trigger, 'aria-label'), 'test list');

  await page.click(trigger);
  const open = await overlayState(page);
  assert.equal(open.options, 12);
  assert.deepEqual(open.groups, ['Group A']);
  assert.ok(open.top > 60, 'opens below its trigger');
  assert.equal(await page.getAttribute(trigger, 'aria-expanded'), 'true');

  await page.locator('.custom-select-option', { hasText: 'Option <4>' }).click();
  assert.equal(await overlayState(page), null);
  assert.deepEqual(await page.evaluate(() => [document.getElementById('test-list').value, window.changes]), ['v4', 1]);
  assert.equal(await page.textContent(trigger), 'Option <4>');

  await page.click(trigger);
  await page.click(trigger);
  assert.equal(await overlayState(page), null, 'the trigger closes its open list');

  await page.click(trigger);
  await page.mouse.click(700, 500);
  assert.equal(await overlayState(page), null, 'a press outside closes it');

  await page.focus(trigger);
  await page.keyboard.press('ArrowDown');
  assert.notEqual(await overlayState(page), null, 'the keyboard opens it');
  await page.keyboard.press('Escape');
  assert.equal(await overlayState(page), null);
  assert.equal(await page.getAttribute(trigger, 'aria-expanded'), 'false');
});

test('a list near the bottom opens above its trigger; a disabled one does not open', async () => {
  const page = app.page;
  const viewport = page.viewportSize();
  const low = await addList(page, { id: 'low-list', top: viewport.height - 40 });
  await page.click(low);
  const state = await overlayState(page);
  assert.ok(state.top < viewport.height - 40 && state.top >= 8);
  await page.keyboard.press('Escape');

  const disabled = await addList(page, { id: 'off-list', top: 120, disabled: true });
  assert.equal(await page.evaluate((selector) => document.querySelector(selector).disabled, disabled), true);
  await page.evaluate(() => openCustomSelect(document.getElementById('off-list')));
  assert.equal(await overlayState(page), null);
});

test('titled buttons become tooltips on the next icon pass', async () => {
  const page = app.page;
  const result = await page.evaluate(() => {
    const button = document.createElement('button');
    button.title = 'Later <b>button</b>';
    const icon = document.createElement('i');
    icon.setAttribute('data-lucide', 'pencil');
    button.appendChild(icon);
    document.getElementById('view-home').appendChild(button);
    const before = button.getAttribute('title');
    initializeLucide();
    return {
      before,
      title: button.getAttribute('title'),
      tooltip: button.getAttribute('data-tooltip'),
      tooltipClass: button.classList.contains('responsive-tooltip'),
      svg: button.querySelector('svg.lucide-pencil') !== null,
      topBar: document.getElementById('btn-home').className.includes('responsive-tooltip--below'),
    };
  });
  assert.deepEqual(result, { before: 'Later <b>button</b>', title: null, tooltip: 'Later <b>button</b>', tooltipClass: true, svg: true, topBar: true });
});

test('a cut-off label reports itself truncated when the pointer or the focus reaches it', async () => {
  const page = app.page;
  const states = await page.evaluate(async () => {
    const make = (text) => {
      const label = document.createElement('span');
      label.style.cssText = 'display: block; width: 80px; overflow: hidden; white-space: nowrap; text-overflow: ellipsis';
      label.textContent = text;
      document.getElementById('view-home').appendChild(label);
      enableTruncationTooltip(label, text);
      return label;
    };
    const long = make('A very long book title that cannot fit');
    const short = make('Ok');
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    // Drawing measures nothing: a long binder would force a layout per row.
    const drawn = [long.dataset.truncated ?? null, short.dataset.truncated ?? null];
    long.dispatchEvent(new PointerEvent('pointerenter'));
    short.dispatchEvent(new FocusEvent('focus'));
    return [...drawn, long.dataset.truncated, short.dataset.truncated, long.getAttribute('data-tooltip')];
  });
  assert.deepEqual(states, [null, null, 'true', 'false', 'A very long book title that cannot fit']);
});
