// Which binder drops are allowed and where a drop puts the item, on a small
// tree, without a browser.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadScripts, evaluate } from './load-scripts.mjs';

// Act I holds Part A (a nested folder with one document) and two documents;
// Act II holds one; the Character root holds one reference item.
const TREE = [
  { id: 'f-1', type: 'folder', title: 'Act I', expanded: true, children: [
    { id: 'f-3', type: 'folder', title: 'Part A', expanded: false, children: [
      { id: 's-4', type: 'scene', title: 'Deep' }] },
    { id: 's-1', type: 'scene', title: 'One' },
    { id: 's-2', type: 'scene', title: 'Two' }] },
  { id: 'f-2', type: 'folder', title: 'Act II', expanded: false, children: [
    { id: 's-3', type: 'scene', title: 'Three' }] },
  { id: 'f-root-character-1', type: 'folder', rootSection: 'character', title: 'Character', expanded: true, children: [
    { id: 'r-character-1', type: 'reference', referenceType: 'character', title: 'Ann' }] },
];

function loadBinder() {
  const context = loadScripts(['src/app/model/model.js', 'src/app/model/item-tree.js', 'src/app/state/page-state.js', 'src/app/state/page-events.js', 'src/app/state/item-actions.js']);
  context.saves = 0;
  // The page's save is not part of these rules.
  evaluate(context, 'saveStateToStorage = () => { saves += 1; };');
  context.tree = JSON.parse(JSON.stringify(TREE));
  evaluate(context, 'manuscriptData = { title: "T", items: tree }');
  return context;
}

// A compact picture of the tree: folders as "id[children]".
function shape(context) {
  const draw = (items) => items.map((item) => (item.children ? `${item.id}[${draw(item.children)}]` : item.id)).join(' ');
  return draw(evaluate(context, 'manuscriptData.items'));
}

test('allowed drops', () => {
  const context = loadBinder();
  const cases = [
    ['s-1', 'f-2', true, 'a document onto any folder'],
    ['s-1', 'f-3', true, 'a document onto a nested folder'],
    ['s-1', 's-3', true, 'a document next to a document in another folder'],
    ['s-1', 's-4', true, 'a document next to a document in a nested folder'],
    ['f-2', 'f-1', true, 'a folder next to a top-level folder'],
    ['f-2', 's-1', true, 'a folder next to a document'],
    ['f-1', 'f-3', false, 'a folder onto its own descendant folder'],
    ['f-1', 's-4', false, 'a folder onto a document deep inside it'],
    ['s-1', 's-1', false, 'an item onto itself'],
    ['s-1', 'f-root-character-1', false, 'anything onto a root'],
    ['f-2', 'f-root-character-1', false, 'a folder onto a root'],
    ['s-1', 'r-character-1', false, 'anything onto a reference item'],
    ['r-character-1', 's-1', false, 'a reference item is never dragged'],
    ['f-root-character-1', 'f-1', false, 'a root is never dragged'],
    ['s-1', 'missing', false, 'an id that no item has'],
    ['', 's-1', false, 'no dragged id'],
  ];
  for (const [dragged, target, expected, why] of cases) {
    assert.equal(evaluate(context, `canMoveItem(manuscriptData.items, ${JSON.stringify(dragged)}, ${JSON.stringify(target)})`), expected, why);
  }
});

test('where a drop puts the item, saved at once and never stamped', () => {
  const cases = [
    [['s-1', 'f-2', false], 'f-1[f-3[s-4] s-2] f-2[s-3 s-1] f-root-character-1[r-character-1]', 'into a folder, at its end'],
    [['s-1', 's-2', true], 'f-1[f-3[s-4] s-2 s-1] f-2[s-3] f-root-character-1[r-character-1]', 'moving down past the next item'],
    [['s-2', 's-1', false], 'f-1[f-3[s-4] s-2 s-1] f-2[s-3] f-root-character-1[r-character-1]', 'before an earlier item'],
    [['s-2', 's-4', false], 'f-1[f-3[s-2 s-4] s-1] f-2[s-3] f-root-character-1[r-character-1]', 'before a document in a nested folder'],
    [['f-2', 'f-1', false], 'f-2[s-3] f-1[f-3[s-4] s-1 s-2] f-root-character-1[r-character-1]', 'a folder before a top-level folder'],
    [['f-3', 's-2', true], 'f-1[s-1 s-2 f-3[s-4]] f-2[s-3] f-root-character-1[r-character-1]', 'a folder after a document'],
    [['f-1', 's-4', true], 'f-1[f-3[s-4] s-1 s-2] f-2[s-3] f-root-character-1[r-character-1]', 'refused: into itself'],
  ];
  for (const [[dragged, target, after], expected, why] of cases) {
    const context = loadBinder();
    const done = evaluate(context, `moveBinderItem(${JSON.stringify(dragged)}, ${JSON.stringify(target)}, ${after})`);
    assert.equal(shape(context), expected, why);
    assert.equal(context.saves, done ? 1 : 0, why);
    assert.equal(evaluate(context, 'getSceneItems().some((item) => item.modifiedAt)'), false, why);
  }
  const context = loadBinder();
  evaluate(context, "moveBinderItem('s-1', 'f-2', false)");
  assert.equal(evaluate(context, "findItemById('f-2').expanded"), true, 'the folder a document drops into opens');
});

test('findReferenceRoot finds the root that is or holds the item', () => {
  const context = loadBinder();
  const root = (id) => evaluate(context, `findReferenceRoot(${JSON.stringify(id)})?.id ?? null`);
  assert.equal(root('r-character-1'), 'f-root-character-1');
  assert.equal(root('f-root-character-1'), 'f-root-character-1');
  assert.equal(root('s-4'), null);
  assert.equal(root('missing'), null);
});
