import test from 'node:test';
import assert from 'node:assert/strict';
import { loadScripts, evaluate } from './load-scripts.mjs';

const NOW = 1_700_000_000_000;

function load(now = NOW) {
  const FixedDate = class extends Date { static now() { return now; } };
  return loadScripts(['src/app/model/model.js', 'src/app/state/page-state.js'], { Date: FixedDate });
}

// Runs fn(context) where the manuscript is a plain copy going in and coming out.
function run(context, source, input) {
  context.input = JSON.parse(JSON.stringify(input ?? null));
  return JSON.parse(JSON.stringify(evaluate(context, source) ?? null));
}

const rootIds = ['f-root-character-', 'f-root-location-', 'f-root-notes-', 'f-root-research-'].map((p) => p + NOW);

test('root sections are restored with the fixed order, ids and member order', () => {
  const context = load();
  const cases = [
    { name: 'new book', manuscript: { title: 'T', items: [] } },
    { name: 'items missing', manuscript: { title: 'T' } },
    { name: 'items not a list', manuscript: { title: 'T', items: 'oops' } }
  ];
  for (const { name, manuscript } of cases) {
    const result = run(context, 'ensureRootReferenceSections(input), input', manuscript);
    assert.deepEqual(result.items.map((item) => item.id), rootIds, name);
    assert.deepEqual(Object.keys(result.items[0]), ['id', 'type', 'rootSection', 'title', 'expanded', 'content', 'children'], name);
    assert.deepEqual(result.items.map((item) => [item.title, item.expanded, item.children.length]),
      [['Character', true, 0], ['Location', true, 0], ['Notes', true, 0], ['Research', true, 0]], name);
  }
});

test('only folders are adopted as root sections', () => {
  const context = load();
  const result = run(context, 'ensureRootReferenceSections(input), input', {
    title: 'T',
    items: [
      { id: 'n1', type: 'scene', title: 'Notes', content: '' },
      { id: 'n2', type: 'folder', title: '  NOTES ' },
      { id: 'r1', type: 'folder', title: 'x', rootSection: 'research', children: [{ id: 'r-research-1', type: 'reference' }] }
    ]
  });
  const notes = result.items.filter((item) => item.rootSection === 'notes');
  assert.equal(notes.length, 1);
  assert.equal(notes[0].id, 'n2');
  assert.equal(notes[0].title, 'Notes');
  assert.deepEqual(notes[0].children, []);
  assert.equal(result.items.find((item) => item.id === 'r1').title, 'Research');
  // The document titled Notes went into the Unfiled Documents folder.
  const unfiled = result.items.find((item) => item.unfiledDocumentsFolder);
  assert.deepEqual(unfiled.children.map((item) => item.id), ['n1']);
});

test('top-level documents move into one Unfiled Documents folder before the first root', () => {
  const context = load();
  const withRoots = run(context, 'ensureRootReferenceSections(input), input', {
    title: 'T', items: [{ id: 'f-9', type: 'folder', title: 'Act', children: [] }]
  });
  withRoots.items.push({ id: 's-1', type: 'scene', title: 'one' }, { id: 's-2', type: 'scene', title: 'two' });
  const first = run(context, 'ensureRootReferenceSections(input), input', withRoots);
  assert.deepEqual(first.items.map((item) => item.id), ['f-9', `f-unfiled-${NOW}`, ...rootIds]);
  const unfiled = first.items[1];
  assert.deepEqual(Object.keys(unfiled), ['id', 'type', 'title', 'expanded', 'unfiledDocumentsFolder', 'children']);
  assert.deepEqual(unfiled.children.map((item) => item.id), ['s-1', 's-2']);

  first.items.unshift({ id: 's-3', type: 'scene', title: 'three' });
  const again = run(context, 'ensureRootReferenceSections(input), input', first);
  assert.equal(again.items.filter((item) => item.unfiledDocumentsFolder).length, 1);
  assert.deepEqual(again.items.find((item) => item.unfiledDocumentsFolder).children.map((item) => item.id), ['s-1', 's-2', 's-3']);

  // Without any root section the roots are appended first, then the folder goes before them.
  const bare = run(context, 'ensureRootReferenceSections(input), input', {
    title: 'T', items: [{ id: 's-1', type: 'scene' }, { id: 'f-2', type: 'folder', children: [] }]
  });
  assert.deepEqual(bare.items.map((item) => item.id), ['f-2', `f-unfiled-${NOW}`, ...rootIds]);
});

test('new ids skip ids already in use', () => {
  const context = load();
  context.input = [
    { id: `f-${NOW}`, type: 'folder', children: [{ id: `f-${NOW + 1}`, type: 'folder', children: [] }] },
    { id: `f-unfiled-${NOW}`, type: 'scene' }
  ];
  assert.equal(evaluate(context, "createItemId('f-', input)"), `f-${NOW + 2}`);
  assert.equal(evaluate(context, "createItemId('s-', input)"), `s-${NOW}`);
  evaluate(context, `books = [{ id: 'book-${NOW}' }, null, { id: 'book-${NOW + 1}' }]`);
  assert.equal(evaluate(context, 'createBookId()'), `book-${NOW + 2}`);

  // Two top-level documents, one of them already holding the unfiled id.
  const result = run(context, 'ensureDocumentsInFolders(input), input', { title: 'T', items: context.input });
  assert.equal(result.items.find((item) => item.unfiledDocumentsFolder).id, `f-unfiled-${NOW + 1}`);

  // A missing reference section skips an id held deep in a folder; the others keep theirs.
  const roots = run(context, 'ensureRootReferenceSections(input), input', { title: 'T', items: [
    { id: 'f-1', type: 'folder', title: 'Act', children: [{ id: 'f-2', type: 'folder', title: 'Part', children: [{ id: `f-root-character-${NOW}`, type: 'scene' }] }] }] });
  assert.deepEqual(roots.items.filter((item) => item.rootSection).map((item) => item.id),
    [`f-root-character-${NOW + 1}`, `f-root-location-${NOW}`, `f-root-notes-${NOW}`, `f-root-research-${NOW}`]);
});

test('tree helpers walk depth first and skip entries that are not items', () => {
  const context = load();
  evaluate(context, `manuscriptData = { title: 'T', items: [
    null,
    { id: 'a', type: 'folder', children: [ { id: 's1', type: 'scene' }, { id: 'b', type: 'folder', children: [ { id: 's2', type: 'scene' }, 7 ] } ] },
    { id: 's0', type: 'scene' },
    { id: 'root', type: 'folder', rootSection: 'notes', children: [ { id: 'r1', type: 'reference' }, { id: 's3', type: 'scene' } ] }
  ] }`);
  const table = [
    ['findItemById("s2").id', 's2'],
    ['findItemById("nope")', null],
    ['findParentFolder("s2").id', 'b'],
    ['findParentFolder("a")', null],
    ['findParentFolder("nope")', null],
    ['getSceneItems().map((i) => i.id)', ['s1', 's2', 's0', 's3']],
    ['getSceneItems([{ id: "f", type: "folder", children: [] }])', []],
    ['findItemById("s1", [])', null]
  ];
  for (const [expression, expected] of table) {
    assert.deepEqual(JSON.parse(JSON.stringify(evaluate(context, expression))), expected, expression);
  }
});

test('markDocumentEdited stamps only items', () => {
  const context = load();
  const stamped = run(context, `[{ type: 'scene' }, { type: 'folder' }, { type: 'reference' }, { type: 'book' }]
    .map((item) => { markDocumentEdited(item); return item.modifiedAt ?? null; })`);
  assert.deepEqual(stamped, [NOW, NOW, NOW, null]);
  evaluate(context, 'markDocumentEdited(null); markDocumentEdited(undefined)');
});

test('constants are frozen and the sample has no roots and no folder content', () => {
  const context = load();
  assert.equal(evaluate(context, 'Object.isFrozen(DEFAULT_TYPOGRAPHY) && Object.isFrozen(SAMPLE_MANUSCRIPT.items[0].children[0])'), true);
  const sample = run(context, 'SAMPLE_MANUSCRIPT');
  assert.equal(sample.title, 'The Silent Algorithm');
  assert.deepEqual(sample.items.map((f) => [f.id, f.expanded, 'content' in f, f.children.map((s) => [s.id, s.status, s.targetWords])]), [
    ['f-1', true, false, [['s-1', 'Revised', 1200], ['s-2', 'First Draft', 1500]]],
    ['f-2', true, false, [['s-3', 'To Do', 2000]]]
  ]);
  assert.ok(sample.items.flatMap((f) => f.children).every((s) => s.synopsis && s.notes && !/[<>]/.test(s.content)));
  assert.deepEqual(run(context, 'typographySettings'), run(context, 'DEFAULT_TYPOGRAPHY'));
});

test('stored records: parsing, skipping and the newest-record rule', () => {
  const context = load();
  context.texts = [
    '{"book":{"id":"book-1","manuscript":{"title":"a","items":[]},"modifiedAt":5}}',
    'null', '7', '[]', '{"settings":{}}',
    '{"book":{"id":"","manuscript":{"items":[]}}}',
    '{"book":{"id":"book-2"}}',
    '{"book":{"id":"book-3","manuscript":{"items":[]},"modifiedAt":9}}',
    '{"book":{"id":"book-4","manuscript":{"items":[]},"modifiedAt":9}}',
    '{"book":{"id":"book-5","manuscript":{"items":[]}}}',
    '{"book":{"id":"book-6","manuscript":"a manuscript"}}',
    '{"book":{"id":"book-7","manuscript":[{"items":[]}]}}',
    '{"book":{"id":"book-8","manuscript":7}}'
  ];
  const kept = run(context, 'parseBookRecords(texts).map((r) => r.book.id)');
  assert.deepEqual(kept, ['book-1', 'book-3', 'book-4', 'book-5']);
  assert.equal(run(context, 'findNewestRecord(parseBookRecords(texts)).book.id'), 'book-3');
  assert.equal(run(context, 'findNewestRecord([])'), null);
  // A text that is no JSON is left out like any other unreadable record.
  assert.deepEqual(run(context, "parseBookRecords(['{not json', texts[0]]).map((r) => r.book.id)"), ['book-1']);
  assert.equal(evaluate(context, 'createBookRecordText({ id: "b" }, { theme: "x" })'), '{"book":{"id":"b"},"settings":{"theme":"x"}}');
});

test('legacy shapes and stable ids for migrated books', () => {
  const context = load();
  const kinds = run(context, `[
    { books: [], activeBookId: 'x' }, { title: 'Old', items: [] }, { title: '', items: [] },
    { title: 'Old' }, null, [], 'text'
  ].map((state) => classifyLegacyLibraryState(state).kind)`);
  assert.deepEqual(kinds, ['library', 'manuscript', 'unknown', 'unknown', 'unknown', 'unknown', 'unknown']);

  const ids = run(context, `prepareLegacyBooks([
    { id: 'book-1' }, { id: 'book-1' }, {}, { id: 'bad id' }, null, { id: 'x'.repeat(129) }, { id: 'taken' }, { id: 'ok_2' }
  ], new Set(['taken'])).map((book) => book.id)`);
  // A refused id is replaced by one made from the book's place in the list,
  // the same at every pass.
  assert.deepEqual(ids, ['book-1', 'legacy-book-2', 'legacy-book-3', 'legacy-book-4', 'legacy-book-6', 'legacy-book-7', 'ok_2']);
  assert.equal(evaluate(context, `isValidBookId('${'a'.repeat(128)}')`), true);
  assert.deepEqual(run(context, "prepareLegacyBooks([{ id: 'b1', title: 'Kept' }])[0].manuscript"), { title: 'Kept', items: [] });
});
