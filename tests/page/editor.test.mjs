// The editor surface in the page: typing and its save, paste, stored content
// cleaned on load, typing macros, formatting and the counts.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { closeBrowser, waitUntil } from './harness.mjs';
import { openBookInEditor, itemsWithRoots, storedManuscript, saveCount, storedBodyContent } from './editor-helpers.mjs';

after(closeBrowser);

const ITEMS = itemsWithRoots([
  { id: 'f-1', type: 'folder', title: 'Act I', expanded: true, children: [
    { id: 's-1', type: 'scene', title: 'One', status: 'To Do', content: '<p>first words</p>' },
    { id: 's-2', type: 'scene', title: 'Two', status: 'To Do', targetWords: 3, content: '<p>a b</p>' }] },
]);

const editorState = (page) => page.evaluate(() => ({
  html: document.getElementById('primary-editor').innerHTML,
  editable: document.getElementById('primary-editor').getAttribute('contenteditable'),
  title: document.getElementById('primary-title-input').value,
  titleDisabled: document.getElementById('primary-title-input').disabled,
  message: document.getElementById('primary-editor-empty-message').textContent,
  counts: ['editor-word-count', 'editor-char-count', 'editor-read-time'].map((id) => document.getElementById(id).textContent),
}));

// Puts the caret at the end of the body's last text node.
async function caretAtEnd(page) {
  await page.evaluate(() => {
    const editor = document.getElementById('primary-editor');
    editor.focus();
    const walker = document.createTreeWalker(editor, NodeFilter.SHOW_TEXT);
    let last = null;
    for (let node = walker.nextNode(); node; node = walker.nextNode()) last = node;
    const range = document.createRange();
    if (last) range.setStart(last, last.data.length);
    else range.selectNodeContents(editor);
    range.collapse(true);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
  });
}

test('typing saves once after the pause, and the stored book holds the text', async () => {
  const app = await openBookInEditor(ITEMS);
  try {
    const page = app.page;
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1000);
    await caretAtEnd(page);
    await page.keyboard.type(' and more');
    assert.equal((await editorState(page)).html, '<p>first words and more</p>');
    // The counts follow a moment after the keys.
    await page.clock.runFor(250);
    assert.deepEqual((await editorState(page)).counts, ['4 words', '20 chars', '1 min read']);
    await page.clock.runFor(249);
    assert.equal(await saveCount(page), 0);
    await page.clock.runFor(1);
    await waitUntil(async () => (await page.evaluate(() => document.getElementById('save-indicator-text').textContent)) === 'Saved');
    assert.equal(await saveCount(page), 1);
    const stored = await storedManuscript(page);
    const one = stored.items[0].children[0];
    assert.equal(one.content, '<p>first words and more</p>');
    assert.equal(typeof one.modifiedAt, 'number');

    // The title field edits the title as typed, and the binder follows.
    await page.fill('#primary-title-input', '  Renamed ');
    assert.equal(await page.evaluate(() => findItemById('s-1').title), '  Renamed ');
    assert.match(await page.evaluate(() => document.querySelector('.binder-selected-item').textContent), /Renamed/);
  } finally {
    await app.stop();
  }
});

// A key redraws the edited text and the counts: nothing else on the page is
// changed by it (a changed toolbar, header or pane is laid out and drawn
// again on every key), and the counts fit the footer.
test('a key typed changes the body and the footer counts it changes only', async () => {
  const app = await openBookInEditor(ITEMS);
  try {
    const page = app.page;
    // The page's clock stands still while the keys are typed, so that no
    // autosave (at the latest a second after the first key) runs among them.
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1000);
    await caretAtEnd(page);
    // The first key shows "Saving..."; the keys after it change nothing there.
    await page.keyboard.type(' a');
    await page.clock.runFor(250);
    await page.evaluate(() => {
      window.__changed = new Set();
      const editor = document.getElementById('primary-editor');
      new MutationObserver((records) => records.forEach(({ target }) => {
        const element = target.nodeType === Node.ELEMENT_NODE ? target : target.parentElement;
        if (!editor.contains(element)) window.__changed.add(element.id || element.className);
      })).observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
    });
    await page.keyboard.type('nd more words');
    await page.clock.runFor(250);
    await storedBodyContent(page, 's-1');
    // The reading time (still a minute) is left as it is.
    assert.deepEqual(await page.evaluate(() => [...window.__changed].sort()), ['editor-char-count', 'editor-word-count']);
    assert.deepEqual((await editorState(page)).counts, ['5 words', '26 chars', '1 min read']);
    assert.equal(await page.evaluate(() => {
      const footer = document.getElementById('editor-footer').getBoundingClientRect();
      return [...document.querySelectorAll('#editor-footer span')].every((span) => {
        const box = span.getBoundingClientRect();
        return box.top >= footer.top && box.bottom <= footer.bottom;
      });
    }), true);
  } finally {
    await app.stop();
  }
});

// While the author types, what a save between two keys changes in the
// footer, the binder's total and the indicator is drawn with the next key
// (one frame for both), and at the latest a moment later when no key comes.
test('what a save between keys changes is drawn with the next key, or a moment later', async () => {
  const app = await openBookInEditor(ITEMS);
  try {
    const page = app.page;
    await page.clock.install();
    await page.clock.pauseAt(Date.now() + 1000);
    await caretAtEnd(page);
    const shown = () => page.evaluate(() => ({
      counts: document.getElementById('editor-word-count').textContent,
      total: document.getElementById('total-manuscript-words').textContent,
    }));
    const before = await shown();
    assert.deepEqual(before, { counts: '2 words', total: '4 words total' });
    for (const [keys, afterSave, withNextKey] of [
      // A save 100 ms after a key: held, then drawn with the next key.
      [' x', before, { counts: '3 words', total: '5 words total' }],
      [' y', { counts: '3 words', total: '5 words total' }, { counts: '4 words', total: '6 words total' }],
    ]) {
      await page.keyboard.type(keys);
      await page.clock.runFor(100);
      await page.evaluate(() => saveStateToStorage());
      assert.deepEqual(await shown(), afterSave, `after "${keys}" and a save`);
      await page.keyboard.type('z');
      assert.deepEqual(await shown(), withNextKey, `with the key after "${keys}"`);
      await page.clock.runFor(300);
    }
    // No key after the save: drawn a moment later.
    await page.keyboard.type(' w');
    await page.clock.runFor(100);
    await page.evaluate(() => saveStateToStorage());
    assert.deepEqual(await shown(), { counts: '4 words', total: '6 words total' });
    await page.clock.runFor(250);
    assert.deepEqual(await shown(), { counts: '5 words', total: '7 words total' });
  } finally {
    await app.stop();
  }
});

// The body is stored a moment after the keys; whatever reads the document
// sooner stores it first: another document loaded, a save.
test('keys typed just before another document opens or a save starts are kept with their own document', async () => {
  const app = await openBookInEditor(ITEMS);
  try {
    const page = app.page;
    await caretAtEnd(page);
    await page.keyboard.type('!');
    await page.evaluate(() => selectItem('s-2'));
    assert.deepEqual(await page.evaluate(() => [findItemById('s-1').content, findItemById('s-2').content]), ['<p>first words!</p>', '<p>a b</p>']);
    await caretAtEnd(page);
    await page.keyboard.type('?');
    assert.equal(await page.evaluate(() => saveStateToStorage()), true);
    const stored = await storedManuscript(page);
    assert.deepEqual(stored.items[0].children.map((item) => item.content), ['<p>first words!</p>', '<p>a b?</p>']);
  } finally {
    await app.stop();
  }
});

test('pasting rich content inserts its plain text, one line break per line end', async () => {
  const app = await openBookInEditor(ITEMS);
  try {
    const page = app.page;
    await caretAtEnd(page);
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.setData('text/html', '<b onclick="window.__pwned=1">a</b><script>window.__pwned=2</script>');
      data.setData('text/plain', 'a\r\nb\rc\nd');
      document.getElementById('primary-editor').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    });
    const state = await editorState(page);
    assert.equal(state.html, '<p>first wordsa<br>b<br>c<br>d</p>');
    assert.equal(await storedBodyContent(page, 's-1'), state.html);
    assert.deepEqual((await editorState(page)).counts, ['5 words', '18 chars', '1 min read']);
    assert.equal(await page.evaluate(() => window.__pwned ?? null), null);
    // The paste is an editing step of the browser: undo takes it back.
    await page.evaluate(() => document.execCommand('undo'));
    assert.equal((await editorState(page)).html, '<p>first words</p>');
    assert.equal(await storedBodyContent(page, 's-1'), '<p>first words</p>');
  } finally {
    await app.stop();
  }
});

// Some programs copy only formatted text: its shown text is pasted, as
// plain text, in both editors; the markup never runs.
test('a clipboard holding only formatted text pastes its shown text as plain text', async () => {
  const app = await openBookInEditor(ITEMS);
  try {
    const page = app.page;
    const cases = [
      ['a word processor\'s document', '<html><head><style>p{color:red}</style><title>T</title></head><body>\n<!--StartFragment--><p class="x">First  <b>bold</b>\n line</p>\n<p>Second</p><!--EndFragment-->\n</body></html>',
        '<p>first wordsFirst bold line<br>Second</p>'],
      ['a browser\'s selection with a line break and a list', '<span>one</span><br><ul><li>two</li><li>three</li></ul>', '<p>first wordsone<br>two<br>three</p>'],
      ['active content only', '<img src=x onerror="window.__pwned=1"><script>window.__pwned=2</script>', '<p>first words</p>'],
    ];
    for (const [name, html, expected] of cases) {
      await page.evaluate(() => { document.getElementById('primary-editor').innerHTML = '<p>first words</p>'; });
      await caretAtEnd(page);
      await page.evaluate((markup) => {
        const data = new DataTransfer();
        data.setData('text/html', markup);
        document.getElementById('primary-editor').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
      }, html);
      assert.equal((await editorState(page)).html, expected, name);
      // What was pasted is stored (an empty paste changes nothing to store).
      if (expected !== '<p>first words</p>') assert.equal(await storedBodyContent(page, 's-1'), expected, name);
    }
    assert.equal(await page.evaluate(() => window.__pwned ?? null), null);

    // The second editor takes the same text.
    await page.locator('#btn-split-screen').click();
    await page.evaluate(() => {
      const select = document.getElementById('secondary-scene-select');
      select.value = 's-2';
      select.dispatchEvent(new Event('change', { bubbles: true }));
      const editor = document.getElementById('secondary-editor');
      editor.focus();
      getSelection().collapse(editor.lastChild.lastChild, editor.lastChild.lastChild.length);
      const data = new DataTransfer();
      data.setData('text/html', '<p>pasted</p>');
      editor.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    });
    assert.equal(await page.evaluate(() => findItemById('s-2').content), '<p>a bpasted</p>');
  } finally {
    await app.stop();
  }
});

test('stored content loads with its active parts removed and its formatting kept', async () => {
  const hostile = '<p style="text-align: center">hi <img src=x onerror="window.__pwned=1"><b style="color: red">bold</b>'
    + '<a href=" JaVaScript:window.__pwned=3" title="t">link</a></p><script>window.__pwned=2</script>'
    + '<iframe srcdoc="<script>parent.__pwned=4</script>"></iframe><object data="x"></object><embed src="x">'
    + '<ul><li onmouseover="window.__pwned=5"><i>item</i></li></ul>';
  const items = itemsWithRoots([{ id: 'f-1', type: 'folder', title: 'Act', expanded: true, children: [
    { id: 's-1', type: 'scene', title: 'Hostile', content: hostile }] }]);
  const app = await openBookInEditor(items);
  try {
    const page = app.page;
    const html = (await editorState(page)).html;
    assert.equal(html, '<p style="text-align: center;">hi <b style="color: red;">bold</b>link</p>'
      + '<ul><li><i>item</i></li></ul>');
    assert.equal(await page.evaluate(() => window.__pwned ?? null), null);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.stop();
  }
});

// Stored sizes and line heights keep to what the toolbar offers, and a colour
// that would hide the text is dropped, in the content and in the body's and
// the title's formatting records; everything the editor itself writes stays.
test('stored sizes, line heights and colours are kept within the editor\'s bounds', async () => {
  const content = [
    '<p style="font-size: 100000px;">huge</p>',
    '<p style="font-size: 1e-9px; line-height: 500;">tiny</p>',
    '<p style="color: transparent;">clear</p>',
    '<p style="color: rgba(0, 0, 0, 0.1); line-height: 9000px;">faint</p>',
    '<p style="font-size: 14px; line-height: 1.5; color: rgb(200, 0, 0);">kept</p>',
    '<p style="font-size: 20em; color: nonsense;">relative</p>',
    '<p style="font-size: large; line-height: normal; color: inherit;">keywords</p>',
  ].join('');
  const items = itemsWithRoots([{ id: 'f-1', type: 'folder', title: 'Act', expanded: true, children: [
    { id: 's-1', type: 'scene', title: 'Styled', content,
      bodyFormatting: { fontSize: '1e9px', lineHeight: '0', color: 'transparent', textAlign: 'center' },
      titleFormatting: { fontSize: '1e9px', color: 'rgba(255, 255, 255, 0)', fontWeight: '700' } },
    { id: 's-2', type: 'scene', title: 'Plain', content: '<p>plain</p>',
      bodyFormatting: { fontSize: '24px', lineHeight: '2' }, titleFormatting: { fontSize: '12px', color: 'rgb(0, 0, 255)' } }] }]);
  const app = await openBookInEditor(items);
  try {
    const page = app.page;
    const shown = () => page.evaluate(() => {
      const editor = document.getElementById('primary-editor');
      const title = document.getElementById('primary-title-input');
      return { html: editor.innerHTML, body: editor.getAttribute('style'), title: [title.style.fontSize, title.style.color] };
    });
    const styled = await shown();
    assert.equal(styled.html, [
      '<p style="font-size: 32px;">huge</p>',
      '<p style="font-size: 12px; line-height: 2;">tiny</p>',
      '<p>clear</p>',
      '<p style="line-height: 64px;">faint</p>',
      '<p style="font-size: 14px; line-height: 1.5; color: rgb(200, 0, 0);">kept</p>',
      '<p style="font-size: 32px;">relative</p>',
      '<p style="font-size: large; line-height: normal; color: inherit;">keywords</p>',
    ].join(''));
    assert.match(styled.body, /font-size: 32px;/);
    assert.match(styled.body, /line-height: 1\.25;/);
    assert.match(styled.body, /text-align: center;/);
    assert.doesNotMatch(styled.body, /color/);
    assert.deepEqual(styled.title, ['32px', '']);

    await page.evaluate(() => selectItem('s-2'));
    const plain = await shown();
    assert.match(plain.body, /font-size: 24px;.*line-height: 2;/);
    assert.deepEqual(plain.title, ['12px', 'rgb(0, 0, 255)']);
  } finally {
    await app.stop();
  }
});

test('typing macros replace the trigger before the caret on Space, Tab and Enter', async () => {
  const app = await openBookInEditor(ITEMS);
  try {
    const page = app.page;
    const cases = [
      ['word--', 'Space', {}, '<p>word—\u00a0</p>'],
      ['wait...', 'Enter', {}, '<p>wait…<br><br></p>'],
      ['go->', 'Tab', {}, '<p>go→</p>'],
      ['a<-', 'Space', {}, '<p>a←\u00a0</p>'],
      ['x!=', 'Space', {}, '<p>x≠\u00a0</p>'],
      ['-->', 'Space', {}, '<p>-→\u00a0</p>'],
      ['....', 'Space', {}, '<p>.…\u00a0</p>'],
      ['no trigger', 'Space', {}, '<p>no trigger\u00a0</p>'],
      ['held--', 'Space', { modifier: 'Control' }, '<p>held--</p>'],
    ];
    for (const [text, key, { modifier }, expected] of cases) {
      await page.evaluate((t) => { document.getElementById('primary-editor').replaceChildren(Object.assign(document.createElement('p'), { textContent: t })); }, text);
      await caretAtEnd(page);
      await page.keyboard.press(modifier ? `${modifier}+${key}` : key);
      const html = await page.evaluate(() => document.getElementById('primary-editor').innerHTML.replaceAll('&nbsp;', '\u00a0'));
      assert.equal(html, expected, `${text} + ${key}`);
    }
    // The replacement is stored like typed input, and Tab keeps the focus in the body.
    assert.equal(await page.evaluate(() => document.activeElement.id), 'primary-editor');
    await page.evaluate(() => { document.getElementById('primary-editor').replaceChildren(Object.assign(document.createElement('p'), { textContent: 'x--' })); });
    await caretAtEnd(page);
    await page.keyboard.press('Space');
    assert.equal(await storedBodyContent(page, 's-1'), '<p>x—&nbsp;</p>');

    // Text fields: Space adds an ordinary space, Enter a line end only in a
    // multi-line field, Tab nothing.
    const fields = [
      ['textarea', 'a<-', 'Space', 'a← '],
      ['textarea', 'b...', 'Enter', 'b…\n'],
      ['input', 'c...', 'Enter', 'c…'],
      ['input', 'd->', 'Tab', 'd→'],
    ];
    for (const [tag, text, key, expected] of fields) {
      await page.evaluate(([t, value]) => {
        const field = document.createElement(t);
        field.id = 'macro-field';
        field.onkeydown = (event) => handleTypingMacro(event, field);
        document.getElementById('view-editor').appendChild(field);
        field.value = value;
        field.focus();
        field.setSelectionRange(value.length, value.length);
      }, [tag, text]);
      await page.keyboard.press(key);
      const result = await page.evaluate(() => {
        const field = document.getElementById('macro-field');
        const value = [field.value, field.selectionStart];
        field.remove();
        return value;
      });
      assert.deepEqual(result, [expected, expected.length], `${tag} ${text} + ${key}`);
    }

    // The replacement is an editing step of the browser: undo brings the
    // trigger back, redo the replacement.
    await page.evaluate(() => { document.getElementById('primary-editor').replaceChildren(Object.assign(document.createElement('p'), { textContent: 'y' })); });
    await caretAtEnd(page);
    await page.keyboard.type('--');
    await page.keyboard.press('Space');
    const history = await page.evaluate(() => {
      const html = () => document.getElementById('primary-editor').innerHTML.replaceAll('&nbsp;', ' ');
      const steps = [html()];
      document.execCommand('undo');
      // Leaving the body stores it at once.
      const body = document.getElementById('primary-editor');
      body.blur();
      steps.push(html(), findItemById('s-1').content);
      body.focus();
      document.execCommand('redo');
      steps.push(html());
      return steps;
    });
    assert.deepEqual(history, ['<p>y— </p>', '<p>y--</p>', '<p>y--</p>', '<p>y— </p>']);

    // A composition under way never replaces a trigger.
    const composing = await page.evaluate(() => {
      const event = new KeyboardEvent('keydown', { key: ' ', isComposing: true, cancelable: true });
      return handleTypingMacro(event, document.getElementById('primary-editor'));
    });
    assert.equal(composing, false);
  } finally {
    await app.stop();
  }
});

test('a folder, an unknown id and an empty book leave the canvas read-only', async () => {
  const app = await openBookInEditor(ITEMS);
  try {
    const page = app.page;
    await page.evaluate(() => selectItem('f-1'));
    let state = await editorState(page);
    assert.deepEqual([state.editable, state.titleDisabled, state.html, state.message],
      ['false', true, '', 'Folders organize documents. Rename this folder in the Binder.']);
    assert.deepEqual(state.counts, ['0 words', '0 chars', '0 min read']);
    const controls = await page.evaluate(() => [...document.querySelectorAll('[data-editor-command]')].map((c) => c.disabled));
    assert.ok(controls.length >= 9 && controls.every(Boolean));

    // An id that no item has: the canvas keeps what it shows but takes no input.
    await page.evaluate(() => selectItem('s-1'));
    await page.evaluate(() => selectItem('no-such-item'));
    state = await editorState(page);
    assert.equal(state.editable, 'false');
    assert.equal(state.html, '<p>first words</p>');
    await page.click('#primary-editor', { force: true });
    await page.keyboard.type('lost?');
    assert.equal((await editorState(page)).html, '<p>first words</p>');
    assert.equal(await storedBodyContent(page, 's-1'), '<p>first words</p>');

    await page.evaluate(() => clearEmptyBookWorkspace());
    state = await editorState(page);
    assert.equal(state.message, 'Add a document or folder first to begin writing.');
    assert.equal(await page.evaluate(() => document.getElementById('primary-title-input').placeholder), 'Add a document or folder first');
    assert.equal(await page.evaluate(() => document.getElementById('inspector-type').textContent), 'Book');
  } finally {
    await app.stop();
  }
});

test('the inspector fields take input only while an item is selected', async () => {
  const app = await openBookInEditor(ITEMS);
  try {
    const page = app.page;
    const disabled = () => page.evaluate(() => [
      ...['inspector-status', 'inspector-target-words', 'inspector-synopsis', 'inspector-notes'].map((id) => document.getElementById(id).disabled),
      document.querySelector('.custom-select--inspector-status .custom-select-trigger').disabled,
    ]);
    const cases = [
      ['a document', () => selectItem('s-1'), false],
      ['an unknown item', () => selectItem('no-such-item'), true],
      ['a folder', () => selectItem('f-1'), false],
      ['an empty book', () => clearEmptyBookWorkspace(), true],
      ['a root section', () => selectItem('f-root-character-1'), false],
    ];
    for (const [name, select, expected] of cases) {
      await page.evaluate(select);
      assert.deepEqual(await disabled(), Array(5).fill(expected), name);
    }
    await page.evaluate(() => clearEmptyBookWorkspace());
    await page.click('#inspector-notes', { force: true });
    await page.keyboard.type('lost?');
    assert.equal(await page.evaluate(() => document.getElementById('inspector-notes').value), '');
  } finally {
    await app.stop();
  }
});

test('the toolbar shows the loaded document\'s font and line height at once', async () => {
  const courier = "'Courier New', sans-serif";
  const formatting = { fontFamily: courier, fontSize: '24px', fontWeight: '400', fontStyle: 'normal', textDecoration: 'none', lineHeight: '2', textAlign: 'left' };
  const blockStyle = `font-family: ${courier}; font-size: 24px; line-height: 2; color: inherit;`;
  const items = itemsWithRoots([{ id: 'f-1', type: 'folder', title: 'Act', expanded: true, children: [
    { id: 's-1', type: 'scene', title: 'Plain', content: '<p>plain</p>' },
    { id: 's-2', type: 'scene', title: 'Typed', content: `<p style="${blockStyle}">typed</p>`, bodyFormatting: formatting }] }]);
  const app = await openBookInEditor(items);
  try {
    const page = app.page;
    const toolbar = () => page.evaluate(() => ['toolbar-font-family', 'toolbar-font-size', 'toolbar-line-height'].map((id) => {
      const select = document.getElementById(id);
      return [select.value, select.parentElement.querySelector('.custom-select-trigger').textContent.trim()];
    }));
    await page.evaluate(() => { document.activeElement.blur(); selectItem('s-2'); });
    assert.deepEqual(await toolbar(), [['Courier New', 'Courier New'], ['24px', '24 px'], ['2', 'Double']]);
    await page.evaluate(() => selectItem('s-1'));
    const plain = await toolbar();
    assert.deepEqual(plain.slice(0, 2), [['Roboto', 'Roboto'], ['18px', '18 px']]);
    assert.notEqual(plain[2][0], '2');
  } finally {
    await app.stop();
  }
});

test('bold needs selected text; sizes go to the body, line heights to the title when it is focused', async () => {
  const app = await openBookInEditor(ITEMS);
  try {
    const page = app.page;
    await caretAtEnd(page);
    await page.click('#toolbar-bold');
    assert.equal((await editorState(page)).html, '<p>first words</p>');
    await page.evaluate(() => {
      const text = document.querySelector('#primary-editor p').firstChild;
      const range = document.createRange();
      range.setStart(text, 0);
      range.setEnd(text, 5);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
    });
    await page.click('#toolbar-bold');
    assert.equal((await editorState(page)).html, '<p><b>first</b> words</p>');
    assert.equal(await storedBodyContent(page, 's-1'), '<p><b>first</b> words</p>');

    // Loose text is wrapped into a block; the size lands on the body and every block.
    await page.evaluate(() => {
      const editor = document.getElementById('primary-editor');
      editor.append(document.createTextNode('loose '), Object.assign(document.createElement('i'), { textContent: 'tail' }));
      setActiveEditorSurface('body');
      setEditorFontSize('24px');
    });
    const body = await page.evaluate(() => {
      const editor = document.getElementById('primary-editor');
      return {
        bodySize: editor.style.fontSize,
        blocks: [...editor.children].map((b) => [b.tagName, b.style.fontSize, b.style.color]),
        stored: findItemById('s-1').bodyFormatting,
        title: findItemById('s-1').titleFormatting ?? null,
      };
    });
    assert.equal(body.bodySize, '24px');
    assert.deepEqual(body.blocks, [['P', '24px', 'inherit'], ['DIV', '24px', 'inherit']]);
    assert.deepEqual(Object.keys(body.stored), ['fontFamily', 'fontSize', 'fontWeight', 'fontStyle', 'textDecoration', 'lineHeight', 'textAlign']);
    assert.equal(body.stored.fontSize, '24px');
    assert.equal(body.title, null);

    await page.focus('#primary-title-input');
    await page.evaluate(() => setEditorLineHeight('2'));
    const titleState = await page.evaluate(() => ({ stored: findItemById('s-1').titleFormatting, lineHeight: document.getElementById('primary-title-input').style.lineHeight, bodyFormatting: findItemById('s-1').bodyFormatting.lineHeight }));
    assert.deepEqual(titleState.stored, { lineHeight: '2' });
    assert.equal(titleState.lineHeight, '2');
    assert.notEqual(titleState.bodyFormatting, '2');

    // Alignment of the body, shown on the toolbar.
    await page.focus('#primary-editor');
    await page.evaluate(() => setEditorAlignment('center'));
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    const aligned = await page.evaluate(() => ({
      stored: findItemById('s-1').bodyFormatting.textAlign,
      pressed: ['left', 'center', 'justify'].map((name) => document.getElementById(`toolbar-align-${name}`).getAttribute('aria-pressed')),
    }));
    assert.deepEqual(aligned, { stored: 'center', pressed: [null, 'true', null] });

    // The lists offer the fonts in their two groups, the sizes and the line heights.
    const lists = await page.evaluate(() => ({
      groups: [...document.querySelectorAll('#toolbar-font-family optgroup')].map((group) => [group.label, group.children.length]),
      systemLabel: document.querySelector('#toolbar-font-family option[value="system-ui"]').textContent,
      sizes: [...document.getElementById('toolbar-font-size').options].map((option) => option.textContent).join(','),
      lineHeights: [...document.getElementById('toolbar-line-height').options].map((option) => `${option.value} ${option.textContent}`).join(','),
    }));
    assert.deepEqual(lists, {
      groups: [['System fonts', 5], ['Google Fonts', 30]],
      systemLabel: 'System UI',
      sizes: '12 px,14 px,16 px,18 px,20 px,24 px,28 px,32 px',
      lineHeights: '1.25 Tight,1.5 Normal,1.625 Relaxed,2 Double',
    });

    // Saved formatting comes back when the document is loaded again.
    await page.evaluate(() => { selectItem('s-2'); selectItem('s-1'); });
    const reloaded = await page.evaluate(() => ({ body: document.getElementById('primary-editor').style.fontSize, title: document.getElementById('primary-title-input').style.lineHeight }));
    assert.deepEqual(reloaded, { body: '24px', title: '2' });
  } finally {
    await app.stop();
  }
});

// A body-wide change is one step of undo: Ctrl+Z takes it back (no wrapper
// left on loose text), the next one takes back the typing before it, and
// Ctrl+Y brings the typing back; the stored content follows each step.
test('undo takes back a body-wide change, then the typing before it, on paragraphs and on loose text', async () => {
  const app = await openBookInEditor(ITEMS);
  try {
    const page = app.page;
    const cases = [
      ['paragraph', '<p>first words</p>', '<p>first words more</p>', (page) => page.evaluate(() => setEditorFontSize('24px'))],
      ['loose text', 'first words', 'first words more', (page) => page.evaluate(() => setEditorAlignment('center'))],
      ['two changes', '<p>first words</p>', '<p>first words more</p>', (page) => page.evaluate(() => { setEditorLineHeight('2'); setEditorFontSize('14px'); })],
    ];
    const stored = async () => (await storedBodyContent(page, 's-1')).replace(/&nbsp;/g, ' ');
    for (const [name, body, typed, change] of cases) {
      await page.evaluate(() => selectItem('s-2'));
      await page.evaluate((html) => { findItemById('s-1').content = html; delete findItemById('s-1').bodyFormatting; selectItem('s-1'); }, body);
      await caretAtEnd(page);
      await page.keyboard.type(' more');
      assert.equal(await stored(), typed, name);
      await change(page);
      assert.notEqual(await stored(), typed, name);
      const undos = name === 'two changes' ? 2 : 1;
      for (let step = 0; step < undos; step += 1) await page.keyboard.press('Control+z');
      assert.equal(await stored(), typed, `${name}: the change undone`);
      assert.equal(await page.evaluate(() => findItemById('s-1').bodyFormatting), undefined, name);
      // The browser takes the typing back in its own steps: each leaves the
      // text before it, and nothing else changes.
      const plain = (html) => html.replace(/<[^>]+>/g, '');
      for (let step = 0; step < 6 && (await stored()) !== body; step += 1) {
        await page.keyboard.press('Control+z');
        const now = await stored();
        assert.ok(plain(typed).startsWith(plain(now)) && now.replace(plain(now), '') === body.replace(plain(body), ''), `${name}: ${now}`);
      }
      assert.equal(await stored(), body, `${name}: the typing undone`);
      for (let step = 0; step < 6 && (await stored()) !== typed; step += 1) await page.keyboard.press('Control+y');
      assert.equal(await stored(), typed, `${name}: the typing redone`);
    }
    // Redo right after an undo brings the change back.
    await page.evaluate(() => setEditorFontSize('24px'));
    const formatted = await stored();
    await page.keyboard.press('Control+z');
    await page.keyboard.press('Control+Shift+z');
    assert.equal(await stored(), formatted);
    assert.equal(await page.evaluate(() => findItemById('s-1').bodyFormatting.fontSize), '24px');
  } finally {
    await app.stop();
  }
});

test('word counts: blocks and line breaks separate words, references are decoded', async () => {
  const app = await openBookInEditor(ITEMS);
  try {
    const page = app.page;
    const cases = [
      ['<p>one</p><p>two</p>', 2],
      ['a<br>b', 2],
      ['<div>a</div>b', 2],
      ['caf&eacute;&nbsp;au&#32;lait', 3],
      ['<b>to</b><i>gether</i>', 1],
      ['&lt;p&gt;', 1],
      ['', 0],
      ['<p>  </p>', 0],
    ];
    for (const [html, words] of cases) {
      assert.equal(await page.evaluate((h) => countWords(getDisplayedText(h)), html), words, html);
    }
    // Plain paragraphs are read without parsing: the same text as the nodes give.
    const plain = ['<p>a</p>', '<p>a</p><p>b</p>', '<p></p><p>x</p><p></p>', '<p>a<br></p><p>b</p>', '<p><br><br>c<br></p>',
      '<p>a\n</p><p>\n</p><p>b</p>', '<p>a\r\nb</p>', '<p>a &amp; b</p>', '<p>a\u0000 b</p>', '<p>x</p>y', '<p>x</p></p>', '<p>a<b>b</b></p>',
      '<p>a<br>b<br></p><p><br></p>', '<p>a<br</p>', '<p>a<br>>b</p>'];
    const read = await page.evaluate((list) => list.map((html) => [getDisplayedText(html), getNodeDisplayedText(parseInertHtml(html))]), plain);
    read.forEach(([fast, nodes], index) => assert.equal(fast, nodes, plain[index]));
    // Counting reads the text inertly: nothing in it runs, and the next text starts clean.
    const inert = await page.evaluate(async () => {
      const words = countWords(getDisplayedText('<img src="/missing.png" onerror="globalThis.__zpRan = true">one <script>globalThis.__zpRan = true</script>'));
      await new Promise((resolve) => setTimeout(resolve, 300));
      return { words, ran: globalThis.__zpRan ?? false, next: getDisplayedText('<b>two</b>') };
    });
    assert.deepEqual(inert, { words: 1, ran: false, next: 'two' });
    // The footer and the target badge follow the loaded document.
    const footer = await page.evaluate(() => {
      findItemById('s-2').content = '<p>Start writing document here...</p>';
      selectItem('s-2');
      const shown = (id) => !document.getElementById(id).classList.contains('hidden');
      const result = { counts: ['editor-word-count', 'editor-char-count', 'editor-read-time'].map((id) => document.getElementById(id).textContent), reached: shown('target-word-count-reached'), notReached: shown('target-word-count-not-reached') };
      updateWordStats(Array(201).fill('w').join(' '));
      result.long = document.getElementById('editor-read-time').textContent;
      // Angle brackets typed as prose are counted, not taken for markup.
      updateWordStats('if a < b and b > c');
      result.prose = document.getElementById('editor-word-count').textContent;
      return result;
    });
    assert.deepEqual(footer, { counts: ['4 words', '30 chars', '1 min read'], reached: true, notReached: false, long: '2 min read', prose: '8 words' });
    assert.equal(await page.evaluate(() => document.getElementById('total-manuscript-words').textContent), '6 words total');
  } finally {
    await app.stop();
  }
});

test('the inspector shows and edits the selected item', async () => {
  const app = await openBookInEditor(ITEMS);
  try {
    const page = app.page;
    const fields = () => page.evaluate(() => ({
      type: document.getElementById('inspector-type').textContent,
      status: document.getElementById('inspector-status').value,
      target: document.getElementById('inspector-target-words').value,
      badges: ['target-word-count-reached', 'target-word-count-not-reached'].map((id) => !document.getElementById(id).classList.contains('hidden')),
    }));
    await page.evaluate(() => selectItem('s-2'));
    assert.deepEqual(await fields(), { type: 'Document', status: 'To Do', target: '3', badges: [false, true] });

    await page.evaluate(() => {
      const status = document.getElementById('inspector-status');
      status.value = 'Final';
      status.dispatchEvent(new Event('change'));
    });
    assert.equal(await page.evaluate(() => document.querySelector('.binder-selected-item .document-status-icon').getAttribute('aria-label')), 'Status: Final');
    await waitUntil(async () => (await saveCount(page)) === 1);

    const cases = [['2', 2, [true, false]], ['12.7', 12, [false, true]], ['-5', -5, [false, false]], ['', 0, [false, false]]];
    for (const [typed, stored, badges] of cases) {
      await page.fill('#inspector-target-words', typed);
      assert.equal(await page.evaluate(() => findItemById('s-2').targetWords), stored, typed);
      assert.deepEqual((await fields()).badges, badges, typed);
    }
    await page.fill('#inspector-notes', 'note');
    // Each change asks for a write; on a busy machine those asked for while
    // one runs join one write, so what counts is what the file holds.
    const storedItem = async () => {
      const find = (items) => items.map((item) => (item.id === 's-2' ? item : find(item.children ?? []))).find(Boolean);
      return find((await storedManuscript(page)).items);
    };
    await waitUntil(async () => {
      const stored = await storedItem();
      return stored.notes === 'note' && stored.targetWords === 0 && stored.status === 'Final';
    });
    assert.ok((await saveCount(page)) >= 2, 'the status and the later fields were written');

    await page.evaluate(() => selectItem('f-1'));
    const folder = await fields();
    assert.deepEqual([folder.type, folder.status, folder.target], ['folder', 'To Do', '']);
  } finally {
    await app.stop();
  }
});
