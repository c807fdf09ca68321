// The editor body read a top-level element at a time must answer exactly
// what reading the whole body answers (its markup, the markup's quoted form
// and the footer's counts), however the body was edited since the last read.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, closeBrowser } from './harness.mjs';
import { DRIVE_OFF, waitForStartup } from './page-helpers.mjs';
import { openBookInEditor, itemsWithRoots, storedManuscript } from './editor-helpers.mjs';

after(closeBrowser);

test('a body read piece by piece reads as the whole body, before and after edits', async () => {
  const app = await startApp({ stubs: DRIVE_OFF });
  const { page } = app;
  try {
    await waitForStartup(page);
    const bodies = [
      ['plain paragraphs', '<p>One two three.</p><p>Four five.</p>'],
      ['a word across two top-level inline elements', '<b>wo</b><i>rd</i><u> and more</u><span>x</span><p>y</p>'],
      ['empty and blank paragraphs at both ends', '<p></p><p> </p><p>middle words</p><p><br></p><p>\t</p>'],
      ['line breaks and nested blocks', '<div><p>a<br>b</p><blockquote><p>c</p>d</blockquote></div><p>e<br></p>'],
      ['text ending in a line end before a block', '<span>tail\n</span><p>next</p>'],
      ['empty text nodes and elements around blocks', '<span></span><div><span></span><p>x</p></div><span></span>'],
      ['quotes, backslashes, control characters and pairs', '<p>"q" \\ \u0001 \u2028 😀 «é»</p><p>\ud83d\ude00x</p>'],
      ['style and script text, never displayed', '<p>seen</p><style>p{}</style><p>also</p>'],
      ['a bare text node at the top', 'loose <b>bold</b><p>para</p> end'],
      ['a comment at the top', '<p>a</p><!-- c --><p>b</p>'],
      ['white space only', '<p>   </p><div>\n</div>'],
      ['nothing', ''],
    ];
    const results = await page.evaluate(async (bodies) => {
      const paragraph = (text) => Object.assign(document.createElement('p'), { textContent: text });
      // Each edit is made on the body, then the body is read again.
      const edits = [
        ['a text changed', (body) => { if (body.children[0]?.firstChild) body.children[0].firstChild.data = 'Changed here '; }],
        ['a paragraph added', (body) => body.append(paragraph('appended words'))],
        ['the first element removed', (body) => body.firstElementChild?.remove()],
        ['the last element restyled', (body) => body.lastElementChild?.setAttribute('style', 'text-align: center;')],
        ['the last element moved first', (body) => body.prepend(body.lastElementChild ?? paragraph(''))],
        ['a line break and text added', (body) => body.lastElementChild?.append(document.createElement('br'), 'after')],
        ['an element\'s content replaced', (body) => body.children[1]?.replaceChildren(Object.assign(document.createElement('b'), { textContent: 'bold' }), 'tail')],
        // Changed while out of the body, where no observer sees it.
        ['an element taken out, changed and put back', async (body) => {
          const last = body.lastElementChild;
          if (!last) return;
          last.remove();
          await new Promise((resolve) => setTimeout(resolve));
          last.append(' changed out');
          body.append(last);
        }],
        ['a bare text node added', (body) => body.insertBefore(document.createTextNode('bare '), body.firstChild)],
        ['the bare text node removed', (body) => body.firstChild.remove()],
        ['everything replaced', (body) => body.replaceChildren(paragraph('p0 '), paragraph('p1 '), paragraph('p2'))],
      ];
      const whole = (body) => {
        const html = body.innerHTML;
        const text = getNodeDisplayedText(body).trim();
        return { html, quoted: JSON.stringify(html), words: countWords(text), chars: text.length };
      };
      // The quoted form comes in pieces (a paragraph each): joined, it is the whole's.
      const readJoined = (reader) => {
        const { quotedPieces, ...rest } = reader.read();
        return { ...rest, quoted: quotedPieces.join('') };
      };
      const out = [];
      for (const [name, html] of bodies) {
        const body = document.createElement('div');
        body.contentEditable = 'true';
        body.innerHTML = html;
        document.body.append(body);
        const reader = createBodyReader(body);
        out.push([name, 'first read', readJoined(reader), whole(body)]);
        out.push([name, 'read again', readJoined(reader), whole(body)]);
        for (const [step, edit] of edits) {
          await edit(body);
          // Half the edits are read after the observer was told of them.
          if (out.length % 2) await Promise.resolve();
          out.push([name, step, readJoined(reader), whole(body)]);
        }
        body.remove();
      }
      return out;
    }, bodies);
    for (const [name, step, read, expected] of results) assert.deepEqual(read, expected, `${name}: ${step}`);
  } finally {
    await app.stop();
  }
});

// The record of a long body is written from its paragraphs' kept quoted
// forms: what is stored must read back as what the editor shows, quotes,
// backslashes and line ends included, edit after edit.
test('a long body typed in is stored as the editor shows it', async () => {
  const paragraphs = Array.from({ length: 150 }, (_, i) => `<p>Paragraph ${i} says "quoted" \\ and\ttabs &amp; more words here.</p>`).join('');
  const app = await openBookInEditor(itemsWithRoots([{ id: 's-1', type: 'scene', title: 'Long', content: paragraphs }]));
  const { page } = app;
  try {
    await page.evaluate(() => selectItem('s-1'));
    for (const [where, keys] of [['at the end', 'typed "words" \\ here'], ['in the first paragraph', 'x\\"'], ['on a new line', 'line']]) {
      await page.evaluate((place) => {
        const editor = document.getElementById('primary-editor');
        editor.focus();
        const paragraph = place === 'in the first paragraph' ? editor.firstElementChild : editor.lastElementChild;
        const range = document.createRange();
        range.selectNodeContents(paragraph);
        range.collapse(place === 'in the first paragraph');
        getSelection().removeAllRanges();
        getSelection().addRange(range);
      }, where);
      if (where === 'on a new line') await page.keyboard.press('Enter');
      await page.keyboard.type(keys);
      assert.equal(await page.evaluate(() => saveStateToStorage()), true, where);
      const stored = await storedManuscript(page);
      const shown = await page.evaluate(() => document.getElementById('primary-editor').innerHTML);
      const find = (items) => items.map((item) => (item.id === 's-1' ? item : find(item.children ?? []))).find(Boolean);
      assert.equal(find(stored.items)?.content, shown, where);
    }
  } finally {
    await app.stop();
  }
});
