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
    long.dispatchEvent(new PointerEvent('pointerover', { bubbles: true }));
    short.dispatchEvent(new FocusEvent('focusin', { bubbles: true }));
    return [...drawn, long.dataset.truncated, short.dataset.truncated, long.getAttribute('data-tooltip')];
  });
  assert.deepEqual(states, [null, null, 'true', 'false', 'A very long book title that cannot fit']);
});

test('a styled list works by keys alone, as a native list', async () => {
  const page = app.page;
  await page.evaluate(() => {
    const select = document.createElement('select');
    select.id = 'fruit-list';
    for (const [name, disabled] of [['Apple'], ['Banana'], ['Blueberry'], ['Cherry'], ['Date', true]]) {
      const option = new Option(name, name.toLowerCase());
      option.disabled = Boolean(disabled);
      select.appendChild(option);
    }
    select.value = 'banana';
    select.addEventListener('change', () => { window.fruitChanges = (window.fruitChanges ?? 0) + 1; });
    const after = document.createElement('button');
    after.id = 'after-fruit';
    after.textContent = 'next';
    const host = document.createElement('div');
    host.style.cssText = 'position: fixed; left: 300px; top: 60px; width: 200px; z-index: 60';
    host.append(select, after);
    document.body.appendChild(host);
    enhanceSelect(select);
    select.parentElement.querySelector('.custom-select-trigger').focus();
  });
  const state = () => page.evaluate(() => {
    const active = document.activeElement;
    const overlay = document.querySelector('.custom-select-overlay');
    return {
      open: overlay ? overlay.getAttribute('role') : null,
      active: active.getAttribute('role') === 'option' ? active.textContent : active.id || active.className,
      value: document.getElementById('fruit-list').value,
    };
  });
  const keys = async (...pressed) => { for (const key of pressed) await page.keyboard.press(key); };
  const trigger = 'custom-select-trigger';

  await keys('Enter');
  assert.deepEqual(await state(), { open: 'listbox', active: 'Banana', value: 'banana' }, 'opens on the chosen option');
  const steps = [
    [['ArrowDown'], 'Blueberry'], [['ArrowDown', 'ArrowDown'], 'Cherry'], [['Home'], 'Apple'], [['ArrowUp'], 'Apple'],
    // A letter, and the same letter again, step through the options it starts.
    [['End'], 'Cherry'], [['b'], 'Banana'], [['b'], 'Blueberry'],
  ];
  for (const [pressed, active] of steps) {
    await keys(...pressed);
    assert.equal((await state()).active, active, pressed.join(' '));
  }
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-selected')), 'false');
  await keys('End', 'Enter');
  assert.deepEqual(await state(), { open: null, active: trigger, value: 'cherry' });
  assert.equal(await page.evaluate(() => window.fruitChanges), 1);

  await keys(' ', 'Home', 'Escape');
  assert.deepEqual(await state(), { open: null, active: trigger, value: 'cherry' }, 'Escape chooses nothing');
  await keys('ArrowUp', 'a', ' ');
  assert.deepEqual(await state(), { open: null, active: trigger, value: 'apple' }, 'Space chooses');
  await keys('ArrowDown', 'Tab');
  assert.deepEqual(await state(), { open: null, active: 'after-fruit', value: 'apple' }, 'Tab closes and moves on');
  assert.equal(await page.evaluate(() => window.fruitChanges), 2);
});

test('the tooltip shows whole, inside the window and over everything, by pointer and by keyboard', async () => {
  const page = app.page;
  await page.evaluate(() => {
    // A control at the window's right edge inside a small clipping box.
    const clip = document.createElement('div');
    clip.style.cssText = 'position: fixed; right: 0; top: 0; width: 70px; height: 30px; overflow: hidden; z-index: 70';
    const before = document.createElement('button');
    before.id = 'edge-before';
    const button = document.createElement('button');
    button.id = 'edge-button';
    button.textContent = 'E';
    button.title = 'A tooltip long enough to run past the right edge of the window if it were centred';
    clip.append(before, button);
    // A label that fits shows no truncation tooltip.
    const label = document.createElement('span');
    label.id = 'fitting-label';
    label.style.cssText = 'position: fixed; left: 300px; top: 300px; display: block; width: 200px; overflow: hidden; white-space: nowrap';
    label.textContent = 'Fits';
    document.body.append(clip, label);
    enableTruncationTooltip(label, 'Fits');
    initializeLucide();
  });
  const tip = () => page.evaluate(() => {
    const element = document.getElementById('page-tooltip');
    if (!element.matches(':popover-open')) return null;
    const rect = element.getBoundingClientRect();
    return {
      text: element.textContent,
      inside: rect.left >= 0 && rect.top >= 0 && rect.right <= innerWidth && rect.bottom <= innerHeight,
      onTop: document.elementFromPoint(rect.left + rect.width / 2, rect.top + rect.height / 2) === element,
      wide: rect.width > 70,
    };
  });
  await page.hover('#edge-button');
  assert.deepEqual(await tip(), { text: 'A tooltip long enough to run past the right edge of the window if it were centred', inside: true, onTop: true, wide: true });
  await page.hover('#fitting-label');
  assert.equal(await tip(), null);
  await page.mouse.move(5, 500);
  assert.equal(await tip(), null);
  await page.focus('#edge-before');
  await page.keyboard.press('Tab');
  assert.equal((await tip())?.text, 'A tooltip long enough to run past the right edge of the window if it were centred', 'keyboard focus shows it');
  await page.keyboard.press('Escape');
  assert.equal(await tip(), null, 'Escape hides it');
});
