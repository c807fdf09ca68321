// The writing check in the page, with a stand-in checker that reports given
// words: marks sit on the right words and never cross formatting or a
// paragraph edge, they never change the body (so undo sees only the author's
// edits), typing in a mark removes only that mark, and a result lands only on
// the text it was made for.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { closeBrowser, startApp, waitUntil } from './harness.mjs';
import { DRIVE_OFF, RECORDING_SAVE_BOOK, book, record, seedAndRestart } from './page-helpers.mjs';
import { itemsWithRoots, storedManuscript, BOOK_ID } from './editor-helpers.mjs';

after(closeBrowser);

// Reports every occurrence of window.__stubIssues' words; waits for
// window.__lintGate when one is set.
const STUB_CHECKER = `
  window.__lintCalls = [];
  window.__stubIssues = [];
  window.harperGrammarReady = Promise.resolve({
    async lint(text, options) {
      window.__lintCalls.push({ text, options });
      if (window.__lintGate) await window.__lintGate;
      const lints = [];
      for (const [word, kind, message] of window.__stubIssues) {
        for (let at = text.indexOf(word); at >= 0; at = text.indexOf(word, at + 1)) {
          const span = { start: at, end: at + word.length };
          lints.push({ span: () => span, lint_kind: () => kind, message: () => message });
        }
      }
      return lints;
    }
  });`;

const FIRST = '<p>\u{1F600} I saw teh cat.</p><p>It was <b>very</b> late</p><p>The end tomorow</p>';
const ITEMS = itemsWithRoots([{ id: 'f-1', type: 'folder', title: 'Act I', expanded: true, children: [
  { id: 's-1', type: 'scene', title: 'One', content: FIRST },
  { id: 's-2', type: 'scene', title: 'Two', content: '<p>Another teh day, tomorow.</p>' },
  { id: 's-3', type: 'scene', title: 'Blank', content: '<p>  </p>' },
  { id: 's-4', type: 'scene', title: 'Hostile', content: '<p>teh<img src=x onerror="window.__pwned=1"><script>window.__pwned=2</script></p><p onclick="window.__pwned=3">tomorow</p>' }] }]);
ITEMS.find((item) => item.rootSection === 'character').children.push({ id: 'r-1', type: 'reference', referenceType: 'character', title: 'Emma', content: '<p>teh</p>' });

const ISSUES = [
  ['teh', 'Typo', 'Did you mean \u201cthe\u201d?'],
  ['tomorow', 'Spelling', '<b>Check</b> the spelling'],
  ['very late', 'Style', 'Crosses the bold word'],
  ['late\n\nThe', 'Style', 'Crosses the paragraph edge'],
];

async function openChecked() {
  const app = await startApp({ stubs: { ...DRIVE_OFF, save_book: RECORDING_SAVE_BOOK }, initScript: STUB_CHECKER });
  await seedAndRestart(app, [[BOOK_ID, record(book(BOOK_ID, { title: 'Draft', modifiedAt: 5, items: ITEMS }))]]);
  await app.page.evaluate((issues) => { window.__stubIssues = issues; switchMainView('editor'); selectItem('s-1'); }, ISSUES);
  return app;
}

const checkButton = (page) => page.locator('button[aria-label="Check spelling and grammar"]');
const marks = (page) => page.evaluate(() => getWritingIssueMarks().map((mark) => [mark.text, mark.kind, mark.message]));
// The middle of the first place a word is drawn in the main body.
const wordPoint = (page, word) => page.evaluate((text) => {
  const walker = document.createTreeWalker(document.getElementById('primary-editor'), NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const at = node.data.indexOf(text);
    if (at < 0) continue;
    const range = document.createRange();
    range.setStart(node, at);
    range.setEnd(node, at + text.length);
    const rect = range.getBoundingClientRect();
    return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
  }
  return null;
}, word);
const hoverWord = async (page, word) => {
  const { x, y } = await wordPoint(page, word);
  await page.mouse.move(x, y);
};
const bodyHtml = (page) => page.evaluate(() => document.getElementById('primary-editor').innerHTML);

async function runCheck(page, expectedMarks) {
  await checkButton(page).click();
  await waitUntil(async () => (await marks(page)).length === expectedMarks && !(await page.evaluate(() => writingCheckInFlight)));
}

// Puts the caret inside a word of the main body.
const caretInWord = (page, word, offset) => page.evaluate(([text, at]) => {
  const walker = document.createTreeWalker(document.getElementById('primary-editor'), NodeFilter.SHOW_TEXT);
  let node = walker.nextNode();
  while (!node.data.includes(text)) node = walker.nextNode();
  document.getElementById('primary-editor').focus();
  getSelection().collapse(node, node.data.indexOf(text) + at);
}, [word, offset]);

test('marks sit on the reported words, after an emoji too, and skip what crosses formatting or a paragraph edge', async () => {
  const app = await openChecked();
  try {
    const page = app.page;
    const before = await bodyHtml(page);
    await page.evaluate(() => {
      window.__bodyMutations = 0;
      new MutationObserver((records) => { window.__bodyMutations += records.length; })
        .observe(document.getElementById('primary-editor'), { subtree: true, childList: true, characterData: true, attributes: true });
    });
    await runCheck(page, 2);
    const [call] = await page.evaluate(() => window.__lintCalls);
    assert.deepEqual(call, { text: '\u{1F600} I saw teh cat.\n\nIt was very late\n\nThe end tomorow', options: { language: 'plaintext' } });
    assert.deepEqual(await marks(page), [
      ['teh', 'grammar', 'Did you mean \u201cthe\u201d?'],
      ['tomorow', 'spelling', '<b>Check</b> the spelling'],
    ]);
    // The marks are drawn over the text: the body is not touched at all.
    assert.equal(await bodyHtml(page), before);
    assert.equal(await page.evaluate(() => window.__bodyMutations), 0);
    assert.deepEqual(await page.evaluate(() => ['writing-issue-spelling', 'writing-issue-grammar'].map((name) => CSS.highlights.get(name).size)), [1, 1]);

    // The tooltip names the issue, as text, in the issue's colour.
    await hoverWord(page, 'tomorow');
    const tooltip = () => page.evaluate(() => {
      const element = document.getElementById('writing-check-tooltip');
      return { visible: element.dataset.visible, kind: element.dataset.kind, text: element.textContent, children: element.children.length,
        background: getComputedStyle(element).backgroundColor, shown: getComputedStyle(element).display !== 'none' };
    });
    assert.deepEqual(await tooltip(), { visible: 'true', kind: 'spelling', text: '<b>Check</b> the spelling', children: 0, background: 'rgb(185, 28, 28)', shown: true });
    await hoverWord(page, 'cat');
    assert.equal((await tooltip()).visible, 'false');
    await hoverWord(page, 'teh');
    assert.deepEqual(await tooltip().then(({ kind, background }) => ({ kind, background })), { kind: 'grammar', background: 'rgb(29, 78, 216)' });
    await page.mouse.move(5, 5);
    assert.equal((await tooltip()).visible, 'false');

    // Loading another item hides the tooltip and leaves no mark on screen.
    await hoverWord(page, 'teh');
    await page.evaluate(() => selectItem('s-2'));
    assert.equal((await tooltip()).visible, 'false');
    assert.deepEqual(await marks(page), []);
    assert.deepEqual(await page.evaluate(() => ['writing-issue-spelling', 'writing-issue-grammar'].map((name) => CSS.highlights.get(name).size)), [0, 0]);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.stop();
  }
});

test('typing in a mark removes only that mark; undo and redo then see only the typing', async () => {
  const app = await openChecked();
  try {
    const page = app.page;
    await runCheck(page, 2);
    await caretInWord(page, 'teh', 2);
    await page.keyboard.type('x');
    assert.deepEqual((await marks(page)).map(([text]) => text), ['tomorow']);
    assert.match(await bodyHtml(page), /I saw texh cat\./);
    // The caret stayed where the typing left it.
    await page.keyboard.type('y');
    assert.match(await bodyHtml(page), /I saw texyh cat\./);
    await waitUntil(async () => {
      const stored = await storedManuscript(page);
      return stored && stored.items[0].children[0].content.includes('texyh');
    });
    const stored = (await storedManuscript(page)).items[0].children[0].content;
    assert.equal(stored, FIRST.replace('teh', 'texyh'));

    // Undo takes back the typing, and nothing else; redo brings it back.
    const history = await page.evaluate(() => {
      const html = () => document.getElementById('primary-editor').innerHTML;
      document.execCommand('undo');
      const undone = html();
      document.execCommand('redo');
      return [undone, html(), getActiveItem().content];
    });
    assert.deepEqual(history, [FIRST.replace('teh', 'texh'), FIRST.replace('teh', 'texyh'), FIRST.replace('teh', 'texyh')]);
  } finally {
    await app.stop();
  }
});

test('a result lands only on the text it was made for', async () => {
  const app = await openChecked();
  try {
    const page = app.page;
    const gate = () => page.evaluate(() => { window.__lintGate = new Promise((resolve) => { window.__openGate = resolve; }); });
    const open = () => page.evaluate(() => { window.__openGate(); window.__lintGate = null; });
    const settled = () => waitUntil(() => page.evaluate(() => !writingCheckInFlight));

    // A first check marks both words; a second one is under way when the
    // author types at the start: its result is dropped, the first marks stay.
    await runCheck(page, 2);
    await gate();
    await checkButton(page).click();
    await page.evaluate(() => {
      const editor = document.getElementById('primary-editor');
      editor.focus();
      getSelection().collapse(editor.firstChild.firstChild, 0);
    });
    await page.keyboard.type('!');
    await open();
    await settled();
    assert.deepEqual((await marks(page)).map(([text]) => text), ['teh', 'tomorow']);

    // Another item is opened while a check runs: it gets no marks.
    await gate();
    await checkButton(page).click();
    await page.evaluate(() => selectItem('s-2'));
    await open();
    await settled();
    assert.deepEqual(await marks(page), []);

    // A press while a check runs does nothing; the run then completes.
    await gate();
    await checkButton(page).click();
    await checkButton(page).click();
    await open();
    await settled();
    assert.equal(await page.evaluate(() => window.__lintCalls.length), 4);
    assert.deepEqual((await marks(page)).map(([text]) => text), ['teh', 'tomorow']);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.stop();
  }
});

test('nothing is checked on a reference item, a folder or a blank document; a hostile document runs nothing', async () => {
  const app = await openChecked();
  try {
    const page = app.page;
    for (const id of ['r-1', 'f-1', 's-3']) {
      await page.evaluate((itemId) => selectItem(itemId), id);
      await page.evaluate(() => checkWritingWithHarper());
    }
    assert.equal(await page.evaluate(() => window.__lintCalls.length), 0);

    await page.evaluate(() => selectItem('s-4'));
    await runCheck(page, 2);
    const { x, y } = await wordPoint(page, 'tomorow');
    await page.mouse.click(x, y);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.doesNotMatch(await bodyHtml(page), /onerror|onclick|script/);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.stop();
  }
});

test('a failing checker is reported on the console only, and the button works again', async () => {
  const app = await openChecked();
  try {
    const page = app.page;
    await page.evaluate(() => { window.__stubIssues = null; });
    await checkButton(page).click();
    await waitUntil(() => app.consoleMessages.some((m) => m.startsWith('warning: Harper check failed.')));
    assert.equal(await page.evaluate(() => writingCheckInFlight), false);
    await page.evaluate(() => { window.__stubIssues = [['teh', 'Typo', 'x']]; });
    await runCheck(page, 1);
  } finally {
    await app.stop();
  }
});
