// The library card's preview, worked out from a bounded tail of a long
// document's HTML where that is safe, must read exactly as the preview of the
// whole document does; anything the tail could read differently falls back
// to the whole text.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, closeBrowser } from './harness.mjs';
import { DRIVE_OFF, waitForStartup } from './page-helpers.mjs';

after(closeBrowser);

// A random document of the elements an editor writes, nested properly, with
// entities, line ends, upper-case tags and quoted attributes holding < and >.
function randomDocument(seed, length) {
  let state = seed;
  const next = (n) => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state % n;
  };
  const blocks = ['p', 'div', 'blockquote', 'h2', 'LI', 'ul'];
  const inline = ['span', 'b', 'I', 'em', 'strong', 'u', 'br', 'font'];
  const words = ['river', 'mill', '&amp;', '&nbsp;', 'wheel', 'still\n', '\t', 'a  b', '«x»', '&lt;3', 'é'];
  const text = () => Array.from({ length: 1 + next(12) }, () => words[next(words.length)]).join(next(3) ? ' ' : '');
  const attributes = () => [' style="text-align: center;"', ' title="a>b<c"', " data-x='1'", ' class=plain', ''][next(5)];
  const element = (depth) => {
    if (depth > 3 || next(4) === 0) return text();
    const list = depth === 0 || next(3) === 0 ? blocks : inline;
    const name = list[next(list.length)];
    if (name === 'br') return `<br${next(2) ? '/' : ''}>`;
    const children = Array.from({ length: 1 + next(3) }, () => element(depth + 1)).join(next(2) ? '' : ' ');
    return `<${name}${attributes()}>${children}</${name}>`;
  };
  let html = '';
  while (html.length < length) html += element(0) + (next(4) ? '' : '\n');
  return html;
}

test('a long document\'s card preview equals the preview of its whole text', async () => {
  const app = await startApp({ stubs: DRIVE_OFF });
  const { page } = app;
  try {
    await waitForStartup(page);
    const plainBody = `<p>${'Words of a long chapter that keeps going. '.repeat(24)}</p>`.repeat(100);
    const cases = [
      { name: 'paragraphs of prose', html: plainBody, tail: true },
      { name: 'a long last paragraph without spaces', html: `${plainBody}<p>${'x'.repeat(9000)}</p>`, tail: true },
      { name: 'short text after much markup', html: `${plainBody}${'<p><span style="color: red;"></span></p>'.repeat(300)}<p>end</p>`, tail: true },
      { name: 'top-level text between elements', html: `${plainBody}loose words\n<b>bold</b> tail words`, tail: true },
      // A cut inside the block would lose the line break its end makes.
      { name: 'one long block, then loose text', html: `<div>${'<span>word</span>'.repeat(600)}</div>end`, tail: false },
      // Each of these could read differently from a cut: the whole text is used.
      { name: 'a comment', html: `${plainBody}<!-- <p>hidden</p> --><p>after</p>`, tail: false },
      { name: 'a table', html: `${plainBody}<table><tr><td>cell</td></tr></table>text`, tail: false },
      { name: 'a style element', html: `${plainBody}<style>p{}</style><p>after</p>`, tail: false },
      { name: 'paragraphs left open', html: `${plainBody}<p>one<p>two<div>three</div>`, tail: false },
      { name: 'elements closed out of order', html: `${plainBody}<b><i>one</b></i><p>two</p>`, tail: false },
      { name: 'an end tag without its start', html: `${plainBody}<span>one</div>two</span>`, tail: false },
      { name: 'a stray less-than sign', html: `${plainBody}<p>1 <3 2</p>`, tail: false },
      { name: 'an unquoted value holding a quote', html: `${plainBody}<p title=a"b>x</p>`, tail: false },
      { name: 'a link', html: `${plainBody}<a href="x">link</a>`, tail: false },
    ];
    for (let seed = 1; seed <= 40; seed += 1) cases.push({ name: `random document ${seed}`, html: randomDocument(seed, 6000 + seed * 700) });

    const results = await page.evaluate((list) => {
      const parsed = [];
      const whole = getDocumentPreview;
      // Watches how much HTML the preview parses (the page parses a fragment
      // as "<body>" + html + "</body>", or into a reused inert document's body).
      const parse = DOMParser.prototype.parseFromString;
      DOMParser.prototype.parseFromString = function parseFromString(text, type) {
        parsed.push(text.length - '<body></body>'.length);
        return parse.call(this, text, type);
      };
      const innerHtml = Object.getOwnPropertyDescriptor(Element.prototype, 'innerHTML');
      Object.defineProperty(Element.prototype, 'innerHTML', { ...innerHtml, set(text) {
        if (this.ownerDocument !== document) parsed.push(String(text).length);
        innerHtml.set.call(this, text);
      } });
      try {
        return list.map(({ html }) => {
          const text = whole(html);
          parsed.length = 0;
          let expected = text;
          if (text.length > 360) {
            const start = text.length - 360;
            const space = text.indexOf(' ', start);
            expected = `…${space === -1 ? text.slice(start) : text.slice(space + 1)}`;
          }
          const preview = getLibraryLastPagePreview({ items: [{ id: 's', type: 'scene', title: 'T', content: html }] });
          return { expected, actual: preview.content, parsed: Math.max(...parsed) };
        });
      } finally {
        DOMParser.prototype.parseFromString = parse;
        Object.defineProperty(Element.prototype, 'innerHTML', innerHtml);
      }
    }, cases);
    let tails = 0;
    results.forEach((result, index) => {
      const { name, html, tail } = cases[index];
      assert.equal(result.actual, result.expected, name);
      if (tail !== undefined) assert.equal(result.parsed < html.length, tail, `${name}: ${result.parsed} of ${html.length}`);
      if (result.parsed < html.length) tails += 1;
    });
    // Most random documents are plain enough to be cut.
    assert.ok(tails > 30, `${tails} of ${results.length} previews came from a tail`);
  } finally {
    await app.stop();
  }
});

test('a card preview follows its document\'s edits', async () => {
  const app = await startApp({ stubs: DRIVE_OFF });
  const { page } = app;
  try {
    await waitForStartup(page);
    const previews = await page.evaluate(() => {
      const item = { id: 's', type: 'scene', title: 'T', content: `<p>${'first words '.repeat(1000)}</p>` };
      const manuscript = { items: [item] };
      const before = getLibraryLastPagePreview(manuscript).content;
      const again = getLibraryLastPagePreview(manuscript).content;
      item.content += '<p>the new ending</p>';
      return [before, again, getLibraryLastPagePreview(manuscript).content];
    });
    assert.equal(previews[0], previews[1]);
    assert.match(previews[2], /first words the new ending$/);
  } finally {
    await app.stop();
  }
});

// The first look at the library comes from the books in outline, in which
// the host leaves out every document's text but the last one's: each card
// must read there as it does from the whole books.
test('every card reads the same from the books in outline as from their whole texts', async () => {
  const app = await startApp({ stubs: DRIVE_OFF });
  const { page } = app;
  try {
    await waitForStartup(page);
    const cards = await page.evaluate(async () => {
      const chapter = (n, words = 400) => `<p>Chapter ${n}: ${'words of the chapter '.repeat(words)}</p>`;
      const scene = (id, content) => ({ id, type: 'scene', title: `Title ${id}`, status: 'To Do', synopsis: 'What happens.', notes: 'A note.', content });
      const chapters = (count, words) => Array.from({ length: count }, (_, n) => scene(`s-${n + 1}`, chapter(n + 1, words)));
      const manuscripts = {
        // Many chapters, then the reference sections the page adds.
        chapters: { title: 'Chapters', items: [{ id: 'f-1', type: 'folder', title: 'Part', expanded: true, children: chapters(40, 300) }] },
        // A last document longer than the outline keeps whole.
        'long-last': { title: 'Long', items: [...chapters(5, 300), scene('s-last', chapter('last', 4000))] },
        // The last document stands in a reference section, after the chapters.
        'in-notes': { title: 'Notes', items: [...chapters(10, 300), { id: 'f-notes', type: 'folder', rootSection: 'notes', title: 'Notes', expanded: true, content: chapter('folder'), children: [scene('s-note', chapter('note', 5))] }] },
        // Stored by another version: the item's type after its text.
        'keys-reordered': { title: 'Reordered', items: [{ content: chapter(1), id: 's-1', type: 'scene', title: 'One' }, { content: chapter(2), title: 'Two', id: 's-2', type: 'scene' }] },
        'empty-last': { title: 'Empty last', items: [...chapters(5, 300), scene('s-empty', '')] },
        'no-document': { title: 'Folders', items: [{ id: 'f-1', type: 'folder', title: 'Part', expanded: true, content: chapter('folder'), children: [] }] },
      };
      for (const [id, manuscript] of Object.entries(manuscripts)) {
        ensureRootReferenceSections(manuscript);
        const book = JSON.stringify({ book: { id, title: manuscript.title, manuscript, modifiedAt: 1 }, settings: { theme: 'warm-light' } });
        await zeltoBridge.invoke('save_book', { bookId: id, book, passphrase: null });
      }
      const read = async (args) => (await zeltoBridge.invoke('load_books', { passphrase: null, ...args }))
        .map((text) => JSON.parse(text).book);
      const card = (book) => ({ id: book.id, title: book.title, documents: getSceneItems(book.manuscript.items).length, preview: getLibraryLastPagePreview(book.manuscript) });
      const outline = await read({ outline: true });
      const whole = await read({});
      return { outline: outline.map(card), whole: whole.map(card), sizes: [JSON.stringify(outline).length, JSON.stringify(whole).length] };
    });
    assert.equal(cards.whole.length, 6);
    assert.deepEqual(cards.outline, cards.whole);
    const byId = Object.fromEntries(cards.whole.map((card) => [card.id, card]));
    assert.match(byId['in-notes'].preview.content, /Chapter note: words/);
    assert.match(byId['long-last'].preview.content, /words of the chapter$/);
    assert.equal(byId['empty-last'].preview.content, 'No writing on this page yet.');
    assert.equal(byId['no-document'].preview.content, 'No writing yet.');
    // The outline is a small part of the books.
    assert.ok(cards.sizes[0] * 5 < cards.sizes[1], `outline ${cards.sizes[0]} of ${cards.sizes[1]} characters`);
  } finally {
    await app.stop();
  }
});
