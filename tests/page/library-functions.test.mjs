// The library's pure functions: copy titles, the card preview and the
// edited-time text.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadScripts, evaluate } from './load-scripts.mjs';

// The library reads stored HTML through the page's inert text helper, which
// needs a browser; here a stand-in strips tags so the cutting can be checked.
// Titles are shown whole here (their cut is checked in the browser).
function load() {
  return loadScripts(['src/app/model/model.js', 'src/app/state/page-state.js', 'src/app/state/library-actions.js', 'src/app/views/library.js'], {
    getDisplayedText: (html) => String(html).replace(/<[^>]*>/g, ' '),
    shortenForDisplay: (text) => String(text),
  });
}

const plain = (value) => JSON.parse(JSON.stringify(value));

test('a copy is titled after its source and never repeats a title', () => {
  const context = load();
  const cases = [
    { library: [], title: 'Atlas', expected: 'Atlas (Copy)' },
    { library: [], title: '', expected: 'Untitled book (Copy)' },
    { library: ['Atlas (Copy)', 'atlas (copy) 2'], title: 'Atlas', expected: 'Atlas (Copy) 3' },
    // Stored titles are compared trimmed; a manuscript title stands in for a missing book title.
    { library: ['  ATLAS (COPY)  '], title: 'Atlas', expected: 'Atlas (Copy) 2' },
    { library: [{ manuscriptTitle: 'Atlas (Copy)' }], title: 'Atlas', expected: 'Atlas (Copy) 2' },
    { library: ['Atlas (Copy) 2'], title: 'Atlas', expected: 'Atlas (Copy)' },
  ];
  for (const { library, title, expected } of cases) {
    context.library = library.map((entry, index) => (typeof entry === 'string'
      ? { id: `book-${index}`, title: entry, manuscript: { title: entry, items: [] } }
      : { id: `book-${index}`, manuscript: { title: entry.manuscriptTitle, items: [] } }));
    context.title = title;
    assert.equal(evaluate(context, 'books = library, getCopiedBookTitle(title)'), expected, JSON.stringify(library));
  }
});

test('the card preview shows the end of the last document', () => {
  const context = load();
  // 1000 characters of words separated by single spaces; the space nearest
  // after index 640 decides where the preview starts.
  const words = Array.from({ length: 201 }, (_, index) => `w${String(index).padStart(3, '0')}`);
  const long = `${words.join(' ').slice(0, 999)}z`;
  assert.equal(long.length, 1000);
  const cut = long.indexOf(' ', 640);
  const noSpaces = 'x'.repeat(500);
  const scene = (title, content) => ({ id: 's', type: 'scene', title, content });
  const cases = [
    { name: 'no document', items: [], expected: { title: 'Last page', content: 'No writing yet.' } },
    { name: 'manuscript without items', items: undefined, expected: { title: 'Last page', content: 'No writing yet.' } },
    { name: 'long text starts at a word', items: [scene('One', '<p>first</p>'), { id: 'f', type: 'folder', children: [scene('Two', `<p>${long}</p>`)] }],
      expected: { title: 'Two', content: `…${long.slice(cut + 1)}` } },
    { name: 'long text without spaces', items: [scene('Dense', noSpaces)], expected: { title: 'Dense', content: `…${'x'.repeat(360)}` } },
    { name: 'short text in full, white space collapsed', items: [scene('Short', `<p>  ${'a'.repeat(300)}</p>\n\n<p>end </p>`)],
      expected: { title: 'Short', content: `${'a'.repeat(300)} end` } },
    { name: 'empty document and title', items: [scene('', '')], expected: { title: 'Untitled document', content: 'No writing on this page yet.' } },
  ];
  for (const { name, items, expected } of cases) {
    context.manuscript = { title: 'T', items };
    const preview = plain(evaluate(context, 'getLibraryLastPagePreview(manuscript)'));
    assert.deepEqual(preview, expected, name);
    assert.ok(preview.content.length <= 361, name);
  }
});

test('the edited time reads in minutes, hours, then the date', () => {
  const context = load();
  const now = Date.UTC(2026, 5, 15, 12, 0, 0);
  const minute = 60_000;
  const cases = [
    [undefined, 'No edits yet'],
    [0, 'No edits yet'],
    [now - 30_000, 'Edited just now'],
    [now + 5 * minute, 'Edited just now'],
    [now - 59 * minute, 'Edited 59m ago'],
    [now - 60 * minute, 'Edited 1h ago'],
    [now - (23 * 60 + 59) * minute, 'Edited 23h ago'],
    [now - 24 * 60 * minute, `Edited ${new Date(now - 24 * 60 * minute).toLocaleDateString()}`],
    // A stored time that is not a time shows none.
    ['yesterday', ''],
    [String(now - 30_000), 'Edited just now'],
    ['  ', ''],
    [{}, ''],
    [Number.POSITIVE_INFINITY, ''],
    [1e20, ''],
  ];
  for (const [time, expected] of cases) {
    context.time = time;
    context.now = now;
    assert.equal(evaluate(context, 'formatEditedTime(time, now)'), expected, String(time));
  }
});
