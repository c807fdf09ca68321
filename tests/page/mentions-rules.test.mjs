// The suggestion list's rules and the writing check's issue list, without a
// browser: which trigger and query end the text before the caret, which
// characters, locations and macros are offered, and how the checker's
// results become issues.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadScripts, evaluate } from './load-scripts.mjs';

function loadPage({ items = [], macros = [] } = {}) {
  const context = loadScripts(['src/app/model/model.js', 'src/app/state/page-state.js', 'src/app/views/mentions.js', 'src/app/views/writing-check.js']);
  context.__items = items;
  context.__macros = macros;
  evaluate(context, 'manuscriptData = { title: "Book", items: __items }; textMacros = __macros;');
  return context;
}

const plain = (value) => JSON.parse(JSON.stringify(value));

test('the trigger and query that end the text before the caret', () => {
  const context = loadPage();
  const cases = [
    ['@', { trigger: '@', query: '', referenceType: 'character' }],
    ['Then @ma', { trigger: '@', query: 'ma', referenceType: 'character' }],
    // A trigger inside a word still opens the list for what follows it.
    ['a@b', { trigger: '@', query: 'b', referenceType: 'character' }],
    ['in #Riv', { trigger: '#', query: 'Riv', referenceType: 'location' }],
    ['/sig', { trigger: '/', query: 'sig', referenceType: 'macro' }],
    ['say /', { trigger: '/', query: '', referenceType: 'macro' }],
    // The nearest trigger counts: a query holds no other trigger.
    ['@ann#x', { trigger: '#', query: 'x', referenceType: 'location' }],
    ['@émile', { trigger: '@', query: 'émile', referenceType: 'character' }],
    // White space (a space, a tab, a no-break space, a line end) closes it.
    ['@ma ', null],
    ['@ma\u00a0', null],
    ['@ma\n', null],
    ['no trigger', null],
    ['', null],
  ];
  for (const [before, expected] of cases) {
    context.__before = before;
    assert.deepEqual(plain(evaluate(context, 'findMentionTrigger(__before)')), expected, JSON.stringify(before));
  }
});

const reference = (id, referenceType, title) => ({ id, type: 'reference', referenceType, title, content: '' });
const BOOK_ITEMS = [
  { id: 'f-1', type: 'folder', title: 'Act I', children: [{ id: 's-1', type: 'scene', title: 'Emma at home', content: '' }] },
  { id: 'f-root-character-1', type: 'folder', rootSection: 'character', title: 'Characters', children: [
    reference('r-1', 'character', 'Emma'),
    reference('r-2', 'character', 'marcus'),
    reference('r-3', 'character', 'Ann'),
    reference('r-4', 'character', '   '),
    reference('r-5', 'character', 'Rivertown'),
    reference('r-6', 'notes', 'Emma notes'),
    { id: 'f-2', type: 'folder', title: 'Minor', children: [reference('r-7', 'character', 'Mara')] },
  ] },
  { id: 'f-root-location-1', type: 'folder', rootSection: 'location', title: 'Locations', children: [
    reference('r-8', 'location', 'Rivertown'),
    reference('r-9', 'location', 'Harbour'),
  ] },
  { id: 'f-root-notes-1', type: 'folder', rootSection: 'notes', title: 'Notes', children: [] },
];
const MACROS = [
  { abbreviation: 'sig', text: 'Best,\nAnn' },
  { abbreviation: 'Sig', text: 'Yours' },
  { abbreviation: 'addr', text: '1 Main Street' },
];

test('the entries offered for a query', () => {
  const context = loadPage({ items: BOOK_ITEMS, macros: MACROS });
  const titles = (query, type) => {
    context.__query = query;
    context.__type = type;
    return plain(evaluate(context, 'getCharacterMentionCandidates(__query, __type)')).map((c) => c.title);
  };
  const cases = [
    // Every titled character of the section's own level, sorted; nested
    // folders, blank titles and other kinds are left out.
    ['', 'character', ['Ann', 'Emma', 'marcus', 'Rivertown']],
    // Any case, anywhere in the title.
    ['MA', 'character', ['Emma', 'marcus']],
    ['zz', 'character', []],
    // A location and a character of one title: "#" offers only the location.
    ['riv', 'location', ['Rivertown']],
    ['', 'location', ['Harbour', 'Rivertown']],
    // Macros: a case-sensitive substring of the abbreviation, in list order.
    ['', 'macro', ['sig', 'Sig', 'addr']],
    ['ig', 'macro', ['sig', 'Sig']],
    ['S', 'macro', ['Sig']],
    ['d', 'macro', ['addr']],
  ];
  for (const [query, type, expected] of cases) assert.deepEqual(titles(query, type), expected, `${type} ${JSON.stringify(query)}`);
  context.__type = 'macro';
  context.__query = 'add';
  assert.deepEqual(plain(evaluate(context, 'getCharacterMentionCandidates(__query, __type)')), [{ title: 'addr', macroText: '1 Main Street' }]);
  assert.equal(evaluate(context, 'describeMentionCandidate({ title: "sig", macroText: "Best" }, "macro")'), '/sig \u2014 Best');
});

test('a book without characters, or without the section at all, offers none', () => {
  const empty = loadPage({ items: [{ id: 'f-root-character-1', type: 'folder', rootSection: 'character', title: 'Characters', children: [] }] });
  assert.deepEqual(plain(evaluate(empty, 'getCharacterMentionCandidates("", "character")')), []);
  const none = loadPage({ items: [] });
  assert.deepEqual(plain(evaluate(none, 'getCharacterMentionCandidates("", "character")')), []);
  assert.deepEqual(plain(evaluate(none, 'getCharacterMentionCandidates("", "macro")')), []);
});

test('the checker\'s results become sorted issues, with the page\'s own rule', () => {
  const context = loadPage();
  const lint = (start, end, kind, message) => ({
    span: () => ({ start, end }),
    ...(kind === undefined ? {} : { lint_kind: () => kind }),
    ...(message === undefined ? {} : { message: () => message }),
  });
  const bed = 'Use \u201con the bed\u201d when someone is standing atop it.';
  const cases = [
    ['kinds: only a kind naming spelling is a spelling issue',
      'x', [lint(0, 1, 'Spelling', 'a'), lint(2, 3, 'Typo', 'b'), lint(4, 5, 'Capitalization', 'c'), lint(6, 7, undefined, 'd')],
      [[0, 1, 'spelling', 'a'], [2, 3, 'grammar', 'b'], [4, 5, 'grammar', 'c'], [6, 7, 'grammar', 'd']]],
    ['a missing message', 'x', [lint(0, 1, 'Spelling')], [[0, 1, 'spelling', 'Writing suggestion']]],
    ['code spans shown as plain words', 'x', [lint(0, 1, 'Spelling', 'Did you mean to spell `beleived` this way?'), lint(2, 3, 'Style', 'Use `a` or `an`; a lone ` stays')],
      [[0, 1, 'spelling', 'Did you mean to spell beleived this way?'], [2, 3, 'grammar', 'Use a or an; a lone ` stays']]],
    ['sorted by start, the longer first', 'x', [lint(5, 6, 'Style', 'c'), lint(1, 2, 'Style', 'a'), lint(1, 4, 'Style', 'b')],
      [[1, 4, 'grammar', 'b'], [1, 2, 'grammar', 'a'], [5, 6, 'grammar', 'c']]],
    ['standing in the bed: only the phrase, any case, any white space before it',
      'She was Standing \n in The Bed.', [], [[19, 29, 'grammar', bed]]],
    ['standing in the bed after an emoji: UTF-16 offsets', '\u{1F600} standing in the bed', [], [[12, 22, 'grammar', bed]]],
    ['word boundaries: no match inside longer words', 'outstanding in the bed. standing in the bedroom. standing in  the bed', [], []],
    ['a match sorts among the checker\'s issues', 'standing in the bed', [lint(0, 8, 'Spelling', 's'), lint(12, 15, 'Style', 't')],
      [[0, 8, 'spelling', 's'], [9, 19, 'grammar', bed], [12, 15, 'grammar', 't']]],
  ];
  for (const [name, text, lints, expected] of cases) {
    context.__lints = lints;
    context.__text = text;
    const issues = plain(evaluate(context, 'normalizeHarperIssues(__lints, __text)'));
    assert.deepEqual(issues.map((i) => [i.start, i.end, i.kind, i.message]), expected, name);
  }
});
