// The real spelling and grammar checker from the page set, with every request
// outside the page's own origin refused: it loads after start-up in its
// worker, and a check marks a misspelt word and a paragraph's last word.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { closeBrowser, waitUntil } from './harness.mjs';
import { openBookInEditor, itemsWithRoots } from './editor-helpers.mjs';

after(closeBrowser);

const ITEMS = itemsWithRoots([{ id: 'f-1', type: 'folder', title: 'Act I', expanded: true, children: [
  { id: 's-1', type: 'scene', title: 'One', content: '<p>\u{1F600} I will go <i>there</i> tomorow.</p><p>The end came with teh</p><p>Mat came late</p>' }] }]);

test('the shipped checker works with no network and marks the right words', { timeout: 300000 }, async () => {
  const app = await openBookInEditor(ITEMS);
  try {
    const page = app.page;
    await page.evaluate(() => selectItem('s-1'));
    await waitUntil(() => page.evaluate(() => Boolean(window.harperGrammarReady)), { timeout: 60000 });
    await page.evaluate(() => window.harperGrammarReady);
    await page.locator('button[aria-label="Check spelling and grammar"]').click();
    const marked = await waitUntil(async () => {
      const found = await page.evaluate(() => (writingCheckInFlight ? null : getWritingIssueMarks().map((mark) => [mark.text, mark.kind])));
      return found && found.length > 0 ? found : null;
    }, { timeout: 60000 });
    assert.ok(marked.some(([text, kind]) => text === 'tomorow' && kind === 'spelling'), JSON.stringify(marked));
    assert.ok(marked.some(([text]) => text === 'teh'), JSON.stringify(marked));
    // No mark joins two paragraphs' words.
    assert.ok(marked.every(([text]) => !/tehMat|teh\s*Mat/.test(text)), JSON.stringify(marked));
    assert.match(await page.evaluate(() => getCleanEditorHtml(document.getElementById('primary-editor'))), /^<p>\u{1F600} I will go <i>there<\/i> tomorow\.<\/p>/u);
    assert.deepEqual(app.outsideRequests, []);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.stop();
  }
});

test("the checker's worker ends after a rest and the next check starts it again", { timeout: 300000 }, async () => {
  const app = await openBookInEditor(ITEMS);
  try {
    const page = app.page;
    const result = await page.evaluate(async () => {
      const started = [];
      const Original = window.Worker;
      window.Worker = class extends Original {
        constructor(...args) {
          super(...args);
          started.push({ ended: false });
          const entry = started.at(-1);
          const terminate = this.terminate.bind(this);
          this.terminate = () => { entry.ended = true; terminate(); };
        }
      };
      const until = async (condition, what) => {
        const from = performance.now();
        while (!condition()) {
          if (performance.now() - from > 60000) throw new Error(`waited 60 s for ${what}`);
          await new Promise((resolve) => setTimeout(resolve, 20));
        }
      };
      const words = (lints) => lints.map((lint) => lint.span()).map(({ start, end }) => 'I will go tomorow.'.slice(start, end));
      try {
        window.harperGrammarReady = undefined;
        startWritingChecker({ restMs: 200 });
        const checker = await window.harperGrammarReady;
        const first = words(await checker.lint('I will go tomorow.'));
        await until(() => started[0].ended, 'the first worker to end');
        const second = words(await checker.lint('I will go tomorow.'));
        const ended = started.map((entry) => entry.ended);
        await until(() => started[1].ended, 'the second worker to end');
        return { first, second, ended, workers: started.length };
      } finally {
        window.Worker = Original;
      }
    });
    assert.ok(result.first.includes('tomorow'), JSON.stringify(result));
    assert.deepEqual(result.second, result.first);
    // The second check started a second worker, which ran while it checked.
    assert.deepEqual([result.workers, result.ended], [2, [true, false]]);
    assert.deepEqual(app.outsideRequests, []);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.stop();
  }
});
