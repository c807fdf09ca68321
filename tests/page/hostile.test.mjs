// Hostile stored content in the page: cleaning with the editor's allowlist,
// drops as plain text, the content policy, and a library whose books carry
// every payload of the hostile corpus.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startApp, closeBrowser, waitUntil, holdsFor } from './harness.mjs';
import { DRIVE_OFF, waitForStartup, waitForCloseGuard } from './page-helpers.mjs';
import { hostileLibrary } from '../fixtures/hostile-corpus.mjs';
import { sealBookText } from '../fixtures/sealed-book.mjs';

after(closeBrowser);

const CLEANING = [
  ['formatting the editor makes stays',
    '<p style="font-weight: 700; text-align: center;">a <b>b</b> <i>c</i> <u>d</u><br>e</p><ul><li>f</li></ul><ol><li>g</li></ol><h2>h</h2><div><span style="font-family: Lato, sans-serif; font-size: 24px; line-height: 1.5; color: inherit; font-style: italic; text-decoration: underline;">i</span></div><blockquote><strong>j</strong> <em>k</em></blockquote>',
    '<p style="font-weight: 700; text-align: center;">a <b>b</b> <i>c</i> <u>d</u><br>e</p><ul><li>f</li></ul><ol><li>g</li></ol><h2>h</h2><div><span style="font-style: italic; text-decoration: underline; font-family: Lato, sans-serif; font-size: 24px; line-height: 1.5; color: inherit;">i</span></div><blockquote><strong>j</strong> <em>k</em></blockquote>'],
  ['ids, classes and data attributes go; the element stays',
    '<div id="app-loading" class="fixed inset-0" data-x="1" aria-label="y" title="t">Loading…</div>',
    '<div>Loading…</div>'],
  ['layout styles go, formatting styles stay',
    '<p style="position: fixed; inset: 0; z-index: 99999; display: block; font-weight: bold; background: url(http://127.0.0.1:9/x); width: 100vw">x</p>',
    '<p style="font-weight: bold;">x</p>'],
  ['a style of nothing allowed goes entirely', '<span style="position:absolute">x</span>', '<span>x</span>'],
  ['style elements and their text go', '<style>body{display:none}</style><p>x</p>', '<p>x</p>'],
  ['links and forms keep only their text',
    '<a href="http://127.0.0.1:9/a" style="position:fixed">link</a><form action="http://127.0.0.1:9/f"><input name="s" value="v"><button>send</button></form>',
    'linksend'],
  ['everything that loads goes',
    '<img src="http://127.0.0.1:9/i" srcset="http://127.0.0.1:9/s 2x"><svg><image href="http://127.0.0.1:9/v"></image></svg><audio src="http://127.0.0.1:9/a"></audio><video poster="http://127.0.0.1:9/p"></video><picture><source srcset="http://127.0.0.1:9/p"></picture><link rel="stylesheet" href="http://127.0.0.1:9/l"><iframe src="http://127.0.0.1:9/f"></iframe><object data="http://127.0.0.1:9/o"></object><embed src="http://127.0.0.1:9/e">x',
    'x'],
  ['scripts and handlers go',
    '<script>window.__pwned=1</script><p onclick="window.__pwned=1" onmouseover="x()">p</p><a href="javascript:window.__pwned=1">j</a><details open ontoggle="window.__pwned=1">d</details>',
    '<p>p</p>jd'],
  ['unknown elements keep their text', '<font color="red">f</font><table><tr><td>t</td></tr></table><marquee>m</marquee>', 'ftm'],
];

test('stored HTML is cleaned with the editor allowlist before it reaches an editor', async () => {
  const app = await startApp({ stubs: { ...DRIVE_OFF } });
  try {
    await waitForStartup(app.page);
    const results = await app.page.evaluate((cases) => cases.map(([, html]) => cleanEditorHtml(html)), CLEANING);
    CLEANING.forEach(([what, , expected], index) => assert.equal(results[index], expected, what));
    assert.equal(await app.page.evaluate(() => window.__pwned ?? null), null);
  } finally {
    await app.stop();
  }
});

test('a drop from outside into the editor inserts plain text; a drop elsewhere opens nothing', async () => {
  const app = await startApp({ stubs: { ...DRIVE_OFF } });
  try {
    await waitForStartup(app.page);
    const page = app.page;
    await page.evaluate(() => {
      books = [{ id: 'book-1', title: 'B', modifiedAt: 1, manuscript: { title: 'B', items: [
        { id: 's-1', type: 'scene', title: 'One', content: '<p>start</p>' }] } }];
      restoreBookLibraryState({ books, activeBookId: 'book-1' });
      switchMainView('editor');
    });
    const outcome = await page.evaluate(() => {
      const editor = document.getElementById('primary-editor');
      const rect = editor.querySelector('p').getBoundingClientRect();
      const drop = (target, x, y) => {
        const data = new DataTransfer();
        data.setData('text/html', '<b id="app-loading" style="position:fixed;inset:0">loud</b><img src="http://127.0.0.1:9/d">');
        data.setData('text/plain', 'loud');
        const event = new DragEvent('drop', { dataTransfer: data, clientX: x, clientY: y, bubbles: true, cancelable: true });
        target.dispatchEvent(event);
        return event.defaultPrevented;
      };
      const inEditor = drop(editor.querySelector('p'), rect.right - 1, rect.top + rect.height / 2);
      const elsewhere = drop(document.getElementById('top-nav'), 5, 5);
      return { inEditor, elsewhere, html: editor.innerHTML };
    });
    assert.equal(outcome.inEditor, true);
    assert.equal(outcome.elsewhere, true, 'a drop outside an editor is refused');
    assert.equal(outcome.html, '<p>startloud</p>');
    // The body is stored a moment after the edit.
    await waitUntil(() => page.evaluate(() => findItemById('s-1').content === '<p>startloud</p>'));
  } finally {
    await app.stop();
  }
});

test('the page set is served with a content policy that runs only the page\'s own scripts', async () => {
  const app = await startApp({ stubs: { ...DRIVE_OFF } });
  try {
    await waitForStartup(app.page);
    const page = app.page;
    const header = await page.evaluate(() => fetch(location.href).then((r) => r.headers.get('content-security-policy')));
    assert.match(header, /default-src 'none'/);
    assert.match(header, /frame-src 'none'/);
    assert.match(header, /img-src 'self' data: blob:/);
    // The page's own listeners run (the new-book button opens its dialog).
    await page.click('#btn-new-book');
    await waitUntil(() => page.evaluate(() => document.activeElement?.id === 'new-book-title'));
    // A handler written anywhere else does not, nor an inline script.
    await page.evaluate(() => {
      const button = document.createElement('button');
      button.id = 'injected';
      button.setAttribute('onclick', 'window.__pwned = 1');
      document.body.append(button);
      const script = document.createElement('script');
      script.textContent = 'window.__pwned = 2';
      document.body.append(script);
    });
    await page.evaluate(() => document.getElementById('injected').click());
    assert.equal(await page.evaluate(() => window.__pwned ?? null), null);
    // Those two are the only refusals: the page's own markup needs nothing
    // the policy refuses (an outside style sheet is refused while the page
    // still names one).
    const violations = app.consoleMessages.filter((m) => /Content Security Policy/.test(m)
      && !/https:\/\/fonts\.googleapis\.com/.test(m));
    assert.equal(violations.length, 2, violations.join('\n'));
    assert.ok(violations.every((m) => /inline (event handler|script)/.test(m)), violations.join('\n'));
  } finally {
    await app.stop();
  }
});

test('a library carrying the hostile corpus restores, stays inert and overwrites no book', async () => {
  const app = await startApp({ stubs: { ...DRIVE_OFF } });
  const outside = [];
  try {
    const logOrigin = 'http://127.0.0.1:9';
    const outsideOrigin = 'http://192.0.2.1';
    const library = join(app.dataDir, '.zelto-books');
    const stored = hostileLibrary({ logOrigin, outsideOrigin });
    await waitForStartup(app.page);
    mkdirSync(library, { recursive: true });
    for (const [name, text] of stored) writeFileSync(join(library, name), sealBookText(text));
    const before = Object.fromEntries(readdirSync(library).map((name) => [name, null]));
    await app.restart();
    const page = app.page;
    page.on('request', (request) => {
      if (!request.url().startsWith(app.origin) && !request.url().startsWith('data:')) outside.push(request.url());
    });
    await waitForStartup(page);
    const state = await page.evaluate(() => ({
      activeBookId,
      ids: books.map((b) => b.id).sort(),
      loading: document.querySelectorAll('#app-loading').length,
      loadingShown: document.getElementById('app-loading').style.display,
      deleteModals: document.querySelectorAll('#delete-modal').length,
      newTitleInputs: document.querySelectorAll('#new-book-title').length,
      view: activeView,
      pwned: window.__pwned ?? null,
    }));
    assert.deepEqual(state.ids, ['claims-victim', 'hostile', 'path-id', 'twin', 'twin-a', 'victim']);
    assert.equal(state.activeBookId, 'hostile');
    assert.deepEqual([state.loading, state.deleteModals, state.newTitleInputs], [1, 1, 1]);
    assert.equal(state.loadingShown, 'none');
    assert.equal(state.view, 'home');

    // Every payload document in the editor, one after the other.
    const editorState = await page.evaluate(async () => {
      const found = [];
      for (const item of manuscriptData.items.filter((i) => i.type === 'scene')) {
        selectItem(item.id);
        await new Promise((r) => setTimeout(r, 50));
        const editor = document.getElementById('primary-editor');
        for (const element of editor.querySelectorAll('*')) {
          if (element.id || element.className || !['static', 'relative'].includes(getComputedStyle(element).position)) {
            found.push(`${item.id}: ${element.outerHTML.slice(0, 80)}`);
          }
        }
        if (getComputedStyle(document.getElementById('primary-title-input')).position !== 'static') found.push('title moved');
        if (getComputedStyle(editor).position !== 'static') found.push('body moved');
      }
      selectItem('h-formatting');
      return { found, text: document.getElementById('primary-editor').textContent };
    });
    assert.deepEqual(editorState.found, []);
    assert.match(editorState.text, /Kept bold it un/);

    // A click anywhere stays in the app; the covered area is the page's own.
    await page.mouse.click(640, 400);
    await page.mouse.click(20, 20);
    await holdsFor('the page staying in the app after the clicks', () => page.url().startsWith(app.origin) && outside.length === 0, 300);
    assert.ok(page.url().startsWith(app.origin), page.url());
    assert.deepEqual(outside, []);
    assert.equal(await page.evaluate(() => window.__pwned ?? null), null);

    // A close saves the open book to its own file only.
    const texts = async () => Object.fromEntries(await Promise.all(readdirSync(library).map(async (name) => [name, name])));
    assert.deepEqual(Object.keys(await texts()).sort(), Object.keys(before).sort());
    const records = await page.evaluate(() => zeltoBridge.invoke('load_books', { passphrase: null }));
    const victimBefore = records.find((t) => JSON.parse(t).book.id === 'victim');
    await waitForCloseGuard(page);
    assert.equal(await app.requestClose(), true);
    await waitUntil(() => app.closedByHost());
    const after = await (await fetch(`${app.origin}/__bridge`, {
      method: 'POST', body: JSON.stringify({ kind: 'invoke', command: 'load_books', args: {} }),
    }).then((r) => r.json())).value;
    assert.equal(after.find((t) => JSON.parse(t).book.id === 'victim'), victimBefore);
    assert.deepEqual(readdirSync(library).sort(), Object.keys(before).sort());
  } finally {
    await app.stop();
  }
});
