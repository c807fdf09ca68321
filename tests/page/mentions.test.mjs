// The suggestion list in the page: "@", "#" and "/" in the main body, the
// second editor and the corkboard cards' title and synopsis fields; its keys,
// its place and height, and each insertion stored through the field's own
// change handler.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { closeBrowser, startApp, waitUntil } from './harness.mjs';
import { DRIVE_OFF, RECORDING_SAVE_BOOK, book, record, seedAndRestart } from './page-helpers.mjs';
import { itemsWithRoots, storedManuscript, storedBodyContent, BOOK_ID } from './editor-helpers.mjs';

after(closeBrowser);

const ITEMS = itemsWithRoots([{ id: 'f-1', type: 'folder', title: 'Act I', expanded: true, children: [
  { id: 's-1', type: 'scene', title: 'One', synopsis: '', content: '<p>Hello</p>' },
  { id: 's-2', type: 'scene', title: 'Two', synopsis: '', content: '<p>Later</p>' }] }]);
const reference = (id, referenceType, title) => ({ id, type: 'reference', referenceType, title, content: '' });
ITEMS.find((item) => item.rootSection === 'character').children.push(
  reference('r-1', 'character', 'Emma'), reference('r-2', 'character', 'marcus'),
  reference('r-3', 'character', 'Ann'), reference('r-4', 'character', '<img src=x onerror="window.__pwned=1">'));
ITEMS.find((item) => item.rootSection === 'location').children.push(reference('r-5', 'location', 'Rivertown'));
const MACROS = [{ abbreviation: 'addr', text: '1 Main Street' },
  ...Array.from({ length: 14 }, (_, i) => ({ abbreviation: `m${i}`, text: `Macro number ${i}` }))];

async function openBook() {
  const app = await startApp({ stubs: { ...DRIVE_OFF, save_book: RECORDING_SAVE_BOOK } });
  await seedAndRestart(app, [[BOOK_ID, record(book(BOOK_ID, { title: 'Draft', modifiedAt: 5, items: ITEMS }), { macros: MACROS })]]);
  await app.page.setViewportSize({ width: 1400, height: 700 });
  await app.page.evaluate(() => { switchMainView('editor'); selectItem('s-1'); });
  return app;
}

const list = (page) => page.evaluate(() => {
  const overlay = document.getElementById('character-mention-overlay');
  const options = [...overlay.querySelectorAll('[role="option"]')];
  return {
    open: overlay.classList.contains('is-open') && getComputedStyle(overlay).display !== 'none',
    label: overlay.getAttribute('aria-label'),
    options: options.map((option) => option.textContent),
    active: options.findIndex((option) => option.getAttribute('aria-selected') === 'true'),
    descendant: document.activeElement && document.activeElement.getAttribute('aria-activedescendant'),
  };
});

const caretAtEnd = (page, selector) => page.evaluate((sel) => {
  const field = document.querySelector(sel);
  field.focus();
  if (field.isContentEditable) getSelection().collapse(field.lastChild.lastChild, field.lastChild.lastChild.length);
  else field.setSelectionRange(field.value.length, field.value.length);
}, selector);

test('"@" in the main body: the list, its keys and the insertion', async () => {
  const app = await openBook();
  try {
    const page = app.page;
    await caretAtEnd(page, '#primary-editor');
    await page.keyboard.type(' @');
    const all = ['<img src=x onerror="window.__pwned=1">', 'Ann', 'Emma', 'marcus'];
    assert.deepEqual(await list(page), { open: true, label: 'Character suggestions', options: all, active: 0, descendant: 'character-mention-option-0' });
    // The keys: Up from the first goes to the last, Down from the last to the first.
    const keys = [['ArrowUp', 3], ['ArrowDown', 0], ['ArrowDown', 1], ['ArrowDown', 2]];
    for (const [key, active] of keys) {
      await page.keyboard.press(key);
      const state = await list(page);
      assert.equal(state.active, active, key);
      assert.equal(state.descendant, `character-mention-option-${active}`, key);
    }
    // A longer query narrows the list (any case, anywhere in the title).
    await page.keyboard.type('ma');
    assert.deepEqual((await list(page)).options, ['Emma', 'marcus']);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    assert.equal((await list(page)).open, false);
    assert.equal(await page.evaluate(() => document.getElementById('primary-editor').textContent.replace(/\u00a0/g, ' ')), 'Hello marcus ');
    // The caret follows the inserted name.
    await page.keyboard.type('said');
    assert.match(await page.evaluate(() => document.getElementById('primary-editor').textContent.replace(/\u00a0/g, ' ')), /^Hello marcus said$/);
    await waitUntil(async () => /Hello marcus\s+said/.test((await storedManuscript(page)).items[0].children[0].content.replace(/&nbsp;/g, ' ')));

    // Escape closes the list and keeps the text; a space or a query without
    // entries keeps it closed.
    await page.keyboard.type(' @');
    assert.equal((await list(page)).open, true);
    await page.keyboard.press('Escape');
    assert.deepEqual(await list(page), { open: false, label: 'Character suggestions', options: [], active: -1, descendant: null });
    await page.keyboard.type('Em');
    assert.deepEqual((await list(page)).options, ['Emma']);
    await page.keyboard.type(' ');
    assert.equal((await list(page)).open, false);
    await page.keyboard.type('@zz');
    assert.equal((await list(page)).open, false);
    // No key is taken while an input method composes.
    await page.keyboard.type(' @');
    assert.equal(await page.evaluate(() => handleCharacterMentionKeydown(
      new KeyboardEvent('keydown', { key: 'Enter', isComposing: true, cancelable: true }), document.getElementById('primary-editor'))), false);
    // A press outside closes the list.
    await page.click('#primary-title-input');
    assert.equal((await list(page)).open, false);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.stop();
  }
});

test('"/" lists macros in a list as high as the space below it, which scrolls to the active entry', async () => {
  const app = await openBook();
  try {
    const page = app.page;
    await caretAtEnd(page, '#primary-editor');
    await page.keyboard.type(' /');
    const state = await list(page);
    assert.equal(state.label, 'Macro suggestions');
    assert.equal(state.options.length, 15);
    assert.equal(state.options[0], '/addr \u2014 1 Main Street');
    await page.keyboard.press('ArrowUp');
    const box = await page.evaluate(() => {
      const overlay = document.getElementById('character-mention-overlay');
      const rect = overlay.getBoundingClientRect();
      const active = overlay.querySelector('[aria-selected="true"]').getBoundingClientRect();
      return { bottom: rect.bottom, top: rect.top, left: rect.left, height: innerHeight, width: innerWidth,
        scrolls: overlay.scrollHeight > overlay.clientHeight, activeInside: active.top >= rect.top && active.bottom <= rect.bottom + 1 };
    });
    assert.ok(box.bottom <= box.height - 8 + 1, JSON.stringify(box));
    assert.ok(box.top <= box.height - 160 && box.left >= 8 && box.left <= box.width - 208, JSON.stringify(box));
    assert.equal(box.scrolls, true);
    assert.equal(box.activeInside, true);
    // A macro goes in without a trailing space.
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => document.getElementById('primary-editor').textContent.replace(/\u00a0/g, ' ')), 'Hello Macro number 13');
  } finally {
    await app.stop();
  }
});

test('"#" in the second editor and "/" and "@" on a card are stored through their own fields', async () => {
  const app = await openBook();
  try {
    const page = app.page;
    await page.locator('#btn-split-screen').click();
    await page.evaluate(() => {
      const select = document.getElementById('secondary-scene-select');
      select.value = 's-2';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await caretAtEnd(page, '#secondary-editor');
    await page.keyboard.type(' in #riv');
    assert.deepEqual(await list(page).then(({ label, options }) => ({ label, options })), { label: 'Location suggestions', options: ['Rivertown'] });
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.getElementById('secondary-editor').textContent.replace(/\u00a0/g, ' ')), 'Later in Rivertown ');
    await page.locator('#btn-split-screen').click();

    await page.evaluate(() => { selectItem('f-1'); switchMainView('corkboard'); });
    await caretAtEnd(page, '[data-scene-title="s-1"]');
    await page.keyboard.type(' /ad');
    assert.deepEqual((await list(page)).options, ['/addr \u2014 1 Main Street']);
    await page.keyboard.press('Enter');
    assert.equal(await page.inputValue('[data-scene-title="s-1"]'), 'One 1 Main Street');

    await caretAtEnd(page, '[data-scene-synopsis="s-2"]');
    await page.keyboard.type('Meets @MA');
    assert.deepEqual((await list(page)).options, ['Emma', 'marcus']);
    await page.locator('#character-mention-option-1').dispatchEvent('mousedown');
    assert.equal(await page.inputValue('[data-scene-synopsis="s-2"]'), 'Meets marcus ');
    assert.equal((await list(page)).open, false);

    await waitUntil(async () => {
      const [one, two] = (await storedManuscript(page)).items[0].children;
      return one.title === 'One 1 Main Street' && two.synopsis === 'Meets marcus ' && /Later in Rivertown/.test(two.content.replace(/&nbsp;/g, ' '));
    });
    assert.deepEqual(app.errors, []);
  } finally {
    await app.stop();
  }
});

// Every insertion replaces only what was typed on the caret's own line: at
// the start of a paragraph, after a line break and in an empty paragraph the
// paragraph break, the line break and the text around stay as they were.
test('macros and suggestions at the start, middle and end of a paragraph, after a line break and in an empty paragraph', async () => {
  const app = await openBook();
  try {
    const page = app.page;
    // "|" marks the caret; "^" where the insertion lands in the result.
    const places = [
      ['start', '<p>one</p><p>|two</p>', '<p>one</p><p>^two</p>'],
      ['middle', '<p>one</p><p>tw|o</p>', '<p>one</p><p>tw^o</p>'],
      ['end', '<p>one</p><p>two|</p>', '<p>one</p><p>two^</p>'],
      ['after a line break', '<p>one<br>|two</p>', '<p>one<br>^two</p>'],
      ['empty paragraph', '<p>one</p><p>|<br></p>', '<p>one</p><p>^</p>'],
    ];
    const insertions = [
      ['--', 'Space', '— '],
      ['...', 'Enter', '…<br>'],
      ['@Em', 'Enter', 'Emma '],
      ['#Ri', 'Enter', 'Rivertown '],
      ['/add', 'Tab', '1 Main Street'],
    ];
    for (const [place, body, result] of places) {
      for (const [typed, key, inserted] of insertions) {
        await page.evaluate((html) => {
          const editor = document.getElementById('primary-editor');
          editor.innerHTML = html.replace('|', '\ue000');
          const walker = document.createTreeWalker(editor, NodeFilter.SHOW_TEXT);
          let marker = walker.nextNode();
          while (!marker.data.includes('\ue000')) marker = walker.nextNode();
          const range = document.createRange();
          if (marker.data.length === 1) {
            range.setStart(marker.parentNode, [...marker.parentNode.childNodes].indexOf(marker));
            marker.remove();
          } else {
            const at = marker.data.indexOf('\ue000');
            marker.data = marker.data.replace('\ue000', '');
            range.setStart(marker, at);
          }
          editor.focus();
          getSelection().removeAllRanges();
          getSelection().addRange(range);
        }, body);
        await page.keyboard.type(typed);
        await page.keyboard.press(key);
        // An Enter at the very end of a paragraph leaves a second line break
        // that holds the new line open.
        let expected = result.replace('^', inserted);
        if (expected.includes('<br></p>') && key === 'Enter' && inserted.endsWith('<br>')) expected = expected.replace('<br></p>', '<br><br></p>');
        const stored = (await storedBodyContent(page, 's-1')).replaceAll('&nbsp;', ' ');
        assert.equal(stored, expected, `${typed} + ${key} at the ${place}`);
      }
    }
    await waitUntil(async () => (await storedManuscript(page)).items[0].children[0].content.replaceAll('&nbsp;', ' ') === '<p>one</p><p>1 Main Street</p>');
    assert.deepEqual(app.errors, []);
  } finally {
    await app.stop();
  }
});
