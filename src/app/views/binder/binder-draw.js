// Drawing the binder's two trees. The manuscript tree draws only the rows in
// and near the binder's visible part: the rows above and below them are
// space of their height, worked out from the rows' fixed heights, so opening
// a book of ten thousand documents costs what opening one of fifty does. The
// reference sections are drawn whole.
import { ROOT_REFERENCE_SECTIONS, isPlainRecord, walkItems } from '../../model/model.js';
import { createBinderRow, createReferenceRootHeader, getBinderDisplayTitle, getShownItemName, retitleBinderRow, updateReferenceRootHeader } from './binder-rows.js';

// Lists indent up to this depth; deeper ones stay at its indentation and name
// their level, so a row at any depth keeps its width in the narrow binder.
const BINDER_INDENTED_DEPTHS = 2;
// The heights the style sheet gives (in rem): a row, the space above a row of
// the top list and of a nested list, and a deep list's level line.
const ROW_REM = 1.75;
const TOP_GAP_REM = 0.25;
const NESTED_GAP_REM = 0.125;
const LEVEL_LINE_REM = 1;
// Rows drawn beyond the visible part on each side, at least; and the fewest
// rows a draw shows, so a binder that is not laid out yet (hidden, or before
// the first frame) still shows its top rows, and a small book is drawn whole.
const OVERSCAN_ROWS = 12;
const MIN_DRAWN_ROWS = 60;

// ---- Plan -----------------------------------------------------------------

function titleMatchesFilter(item, filter) {
  return String(item.title ?? '').toLowerCase().includes(filter);
}

function hasMatchingDescendant(item, filter) {
  return Boolean(walkItems(item.children, (child) => titleMatchesFilter(child, filter)));
}

// The rows a draw shows, in order: { item, depth, isOpen } for the
// manuscript's rows, and { item, root: true, isOpen } for each reference
// section header followed by its rows, each given to `visit`, which answers
// false to stop the walk (then this answers false too). `matchedAbove` is
// true when a folder whose title matches the filter lies above the items
// (then nothing below is filtered out).
function walkBinderList(items, depth, matchedAbove, filterQuery, visit) {
  for (const item of items) {
    if (!isPlainRecord(item)) continue;
    const matches = Boolean(filterQuery) && titleMatchesFilter(item, filterQuery);
    if (filterQuery && !matchedAbove) {
      if (item.type === 'folder' ? !matches && !hasMatchingDescendant(item, filterQuery) : !matches) continue;
    }
    const isOpen = item.type === 'folder' && (Boolean(filterQuery) || item.expanded === true);
    if (!visit(item, depth, isOpen, false)) return false;
    if (isOpen && Array.isArray(item.children)) {
      if (!walkBinderList(item.children, depth + 1, matchedAbove || matches, filterQuery, visit)) return false;
    }
  }
  return true;
}

function walkReferenceRoot(root, filterQuery, visit) {
  const matches = Boolean(filterQuery) && titleMatchesFilter(root, filterQuery);
  if (filterQuery && !matches && !hasMatchingDescendant(root, filterQuery)) return true;
  const isOpen = Boolean(filterQuery) || root.expanded === true;
  if (!visit(root, 0, isOpen, true)) return false;
  return !isOpen || walkBinderList(Array.isArray(root.children) ? root.children : [], 0, matches, filterQuery, visit);
}

// Walks the rows of both trees (see walkBinderList); answers false when
// `visit` stopped the walk.
function walkBinder(items, filter, visit) {
  if (!walkBinderList(items.filter((item) => isPlainRecord(item) && !item.rootSection), 0, false, filter, visit)) return false;
  for (const section of ROOT_REFERENCE_SECTIONS) {
    const root = items.find((item) => isPlainRecord(item) && item.rootSection === section.key);
    if (root && !walkReferenceRoot(root, filter, visit)) return false;
  }
  return true;
}

// A row's depth and kind in one number: its depth times four, plus two for
// an open folder, plus one for a reference section's header.
const rowInfo = (depth, isOpen, root) => depth * 4 + (isOpen ? 2 : 0) + (root ? 1 : 0);

// The rows a draw shows, in order: `items[i]` the item of row i and
// `info[i]` its rowInfo. Two flat lists, not a record a row: opening a book
// of ten thousand documents plans every row, and draws about sixty. The
// drawn rows' entries ({ item, depth, isOpen, root, row, look }) are made
// as they are drawn, in `entries` by row.
function planBinder(items, filter) {
  const plan = { items: [], info: [], entries: new Map() };
  let manuscriptRows = -1;
  walkBinder(items, filter, (item, depth, isOpen, root) => {
    if (root && manuscriptRows < 0) manuscriptRows = plan.items.length;
    plan.items.push(item);
    plan.info.push(rowInfo(depth, isOpen, root));
    return true;
  });
  return { plan, manuscriptRows: manuscriptRows < 0 ? plan.items.length : manuscriptRows };
}

const depthAt = (plan, index) => plan.info[index] >> 2;
const isRootAt = (plan, index) => (plan.info[index] & 1) === 1;

// The entry of plan row `index`, made when first asked for.
function planEntry(plan, index) {
  let entry = plan.entries.get(index);
  if (!entry) {
    const info = plan.info[index];
    entry = { item: plan.items[index], depth: info >> 2, isOpen: (info & 2) === 2, root: (info & 1) === 1, row: null, look: null };
    plan.entries.set(index, entry);
  }
  return entry;
}

// Whether the book's rows are still those of the last draw, in the same
// places, found without planning them anew (a title key in a book of ten
// thousand documents walks it, but builds nothing).
function isSameBinderShape(drawn, items, filter) {
  if (!drawn || drawn.filter !== filter) return false;
  const { plan } = drawn;
  let index = 0;
  const same = walkBinder(items, filter, (item, depth, isOpen, root) => {
    const at = index;
    index += 1;
    return at < plan.items.length && plan.items[at] === item && plan.info[at] === rowInfo(depth, isOpen, root);
  });
  if (!same || index !== plan.items.length) return false;
  for (const entry of plan.entries.values()) {
    if (entry.row && !entry.row.isConnected) return false;
  }
  return true;
}

// What a row shows of its item: its title, then the rest of its look. When
// only the title changed, the row's texts change in place; when the rest
// changed, the row is drawn again.
function getBinderRowLook(entry, view) {
  const { item } = entry;
  const title = entry.root ? getShownItemName(item) : getBinderDisplayTitle(item);
  return `${title}\u0001${[item.type, item.status, item.referenceType, item.id === view.selectedId,
    item.type === 'folder' && view.renamingId === item.id].join('\u0000')}`;
}

const lookWithoutTitle = (look) => look.slice(look.indexOf('\u0001'));

// ---- Heights --------------------------------------------------------------

// The space above manuscript row `index` (the style sheet's margins: the top
// list's rows, a nested list and its rows, a deep list's level line).
function gapAbove(plan, index, rem) {
  const depth = depthAt(plan, index);
  if (depth === 0) return index === 0 ? 0 : TOP_GAP_REM * rem;
  const startsDeepList = depth > BINDER_INDENTED_DEPTHS && depthAt(plan, index - 1) !== depth;
  return (NESTED_GAP_REM + (startsDeepList ? LEVEL_LINE_REM : 0)) * rem;
}

// tops[i]: where the space of manuscript row i (its gap, then the row)
// begins in the tree; tops[count] is the tree's height.
function measureSlots(plan, count) {
  const rem = parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
  const row = ROW_REM * rem;
  const gaps = new Float64Array(count);
  const tops = new Float64Array(count + 1);
  for (let index = 0; index < count; index += 1) {
    gaps[index] = gapAbove(plan, index, rem);
    tops[index + 1] = tops[index] + gaps[index] + row;
  }
  return { gaps, tops, row };
}

// The index of the row whose space holds `y` (clamped to the rows).
function rowAt(tops, count, y) {
  let low = 0;
  let high = count;
  while (high - low > 1) {
    const middle = (low + high) >> 1;
    if (tops[middle] <= y) low = middle;
    else high = middle;
  }
  return low;
}

// The part of the manuscript tree the binder shows: { top, height } in the
// tree's own coordinates, or null when the binder is not laid out.
function visibleTreePart(tree) {
  const body = document.getElementById('binder-body');
  if (!body || !tree || body.clientHeight === 0) return null;
  const offset = tree.getBoundingClientRect().top - body.getBoundingClientRect().top;
  return { top: -offset, height: body.clientHeight };
}

// The rows [start, end) to draw for the visible part.
function chooseWindow(slots, count, visible) {
  if (count === 0) return { start: 0, end: 0 };
  const overscan = OVERSCAN_ROWS * slots.row;
  let start = 0;
  let end = Math.min(count, MIN_DRAWN_ROWS);
  if (visible) {
    start = rowAt(slots.tops, count, visible.top - overscan);
    end = rowAt(slots.tops, count, visible.top + visible.height + overscan) + 1;
  }
  if (end - start < MIN_DRAWN_ROWS) {
    const missing = MIN_DRAWN_ROWS - (end - start);
    start = Math.max(0, start - Math.floor(missing / 2));
    end = Math.min(count, Math.max(end, start + MIN_DRAWN_ROWS));
    start = Math.max(0, Math.min(start, end - MIN_DRAWN_ROWS));
  }
  return { start, end };
}

// ---- Lists ----------------------------------------------------------------

function createBinderList(depth) {
  const list = document.createElement('ul');
  list.className = depth === 0 ? 'binder-list binder-list--top' : 'binder-list binder-list--nested';
  if (depth > BINDER_INDENTED_DEPTHS) {
    list.classList.add('binder-list--deep');
    list.dataset.level = String(depth + 1);
  }
  return list;
}

function createSpacer(height) {
  const spacer = document.createElement('div');
  spacer.className = 'binder-spacer';
  spacer.setAttribute('aria-hidden', 'true');
  spacer.style.height = `${height}px`;
  return spacer;
}

// Draws plan rows [start, end), all of one tree, into a new top list and
// answers it. `rowFor(index)` gives each row's element. A row's nested list
// is placed in the row's list item. Lists past the indented depths are not
// nested in the page: they keep the deepest indented list's indentation, so
// each is placed in that list (the host) after the rows above it, and the
// page's depth, which every insertion walks, stays small however deep the
// folders go. Each list is put in place before it is filled: inserting a
// filled list visits everything below it. The lists a draw opens for rows
// whose list begins above `start` are marked continued: their margin and
// level line lie above the drawn rows.
function drawRows(plan, start, end, rowFor) {
  const top = createBinderList(0);
  // levels[depth]: { list, last } where the rows of that depth go now, and
  // the list element of the last row put there.
  const levels = [{ list: top, last: null }];
  const holder = (nested) => {
    const element = document.createElement('li');
    element.className = 'binder-list-holder';
    levels[BINDER_INDENTED_DEPTHS].list.appendChild(element);
    element.appendChild(nested);
  };
  for (let index = start; index < end; index += 1) {
    const depth = depthAt(plan, index);
    const deepest = levels.length - 1;
    if (deepest > depth) {
      levels.length = depth + 1;
      // This level's further rows follow the deeper ones in a list of their own.
      if (depth > BINDER_INDENTED_DEPTHS) {
        const list = createBinderList(depth);
        holder(list);
        levels[depth] = { list, last: null };
      }
    }
    while (levels.length - 1 < depth) {
      const level = levels.length;
      const list = createBinderList(level);
      if (index === start) list.classList.add('binder-list--continued');
      if (level <= BINDER_INDENTED_DEPTHS) {
        const above = levels[level - 1];
        if (!above.last) {
          above.last = document.createElement('li');
          above.list.appendChild(above.last);
        }
        above.last.appendChild(list);
      } else {
        holder(list);
      }
      levels.push({ list, last: null });
    }
    const element = document.createElement('li');
    levels[depth].list.appendChild(element);
    levels[depth].last = element;
    element.appendChild(rowFor(index));
  }
  return top;
}

// ---- Drawing --------------------------------------------------------------

// The last draw: its filter and plan (the drawn rows' entries with the `row`
// drawn for each and its `look`), how many of its rows are the manuscript's,
// their heights, and the manuscript rows drawn [start, end).
let drawnBinder = null;

function drawRow(entry, filter, view) {
  entry.row = createBinderRow(entry.item, filter, entry.isOpen, {
    ...view.rows,
    selected: entry.item.id === view.selectedId,
    renamingId: view.renamingId
  });
  entry.look = getBinderRowLook(entry, view);
  return entry.row;
}

function drawReferenceRoot(plan, index, filter, view) {
  const entry = planEntry(plan, index);
  const root = entry.item;
  const listId = `binder-root-${root.id}`;
  const section = document.createElement('section');
  section.className = 'binder-root-section mt-2 border-t border-gray-200 pt-2 dark:border-zinc-800';
  entry.row = createReferenceRootHeader(root, entry.isOpen, root.id === view.selectedId, listId, {
    onToggle: () => view.toggleFolder(root, filter),
    onSelect: () => view.selectRoot(root)
  });
  entry.look = getBinderRowLook(entry, view);
  section.appendChild(entry.row);
  let next = index + 1;
  while (next < plan.items.length && !isRootAt(plan, next)) next += 1;
  if (entry.isOpen) {
    const list = drawRows(plan, index + 1, next, (row) => drawRow(planEntry(plan, row), filter, view));
    list.id = listId;
    section.appendChild(list);
  }
  return { section, next };
}

// Draws the manuscript rows [start, end) between the space of the rows
// above and below them. Rows already drawn for the same plan are kept (the
// focus and a rename being typed stay where they are).
function drawManuscriptWindow(tree, drawn, start, end, view) {
  const { plan, slots, manuscriptRows, filter } = drawn;
  const focused = tree.contains(document.activeElement) ? document.activeElement : null;
  const kept = new Map();
  for (let index = drawn.start; index < drawn.end; index += 1) {
    const entry = plan.entries.get(index);
    if (entry && entry.row) kept.set(index, entry.row);
    if (index < start || index >= end) plan.entries.delete(index);
  }
  const list = drawRows(plan, start, end, (index) => kept.get(index) ?? drawRow(planEntry(plan, index), filter, view));
  const parts = [];
  if (start > 0) parts.push(createSpacer(slots.tops[start] + slots.gaps[start]));
  parts.push(list);
  if (end < manuscriptRows) parts.push(createSpacer(slots.tops[manuscriptRows] - slots.tops[end]));
  drawn.movingRows = true;
  try {
    tree.replaceChildren(...parts);
    if (focused && focused.isConnected && document.activeElement !== focused) focused.focus({ preventScroll: true });
  } finally {
    drawn.movingRows = false;
  }
  drawn.start = start;
  drawn.end = end;
}

// Draws a drawn row again if its look changed: in place when only its title
// did (or, for a reference section's header, its selection), whole otherwise.
function redrawRowIfChanged(shown, drawn, view) {
  if (!shown || !shown.row) return;
  const look = getBinderRowLook(shown, view);
  if (look === shown.look) return;
  if (shown.root) {
    shown.look = look;
    updateReferenceRootHeader(shown.row, shown.item, shown.item.id === view.selectedId);
    return;
  }
  if (lookWithoutTitle(look) === lookWithoutTitle(shown.look)) {
    shown.look = look;
    retitleBinderRow(shown.row, shown.item, shown.isOpen);
    return;
  }
  shown.row.replaceWith(drawRow(shown, drawn.filter, view));
}

// The same rows in the same places: only the drawn rows whose look changed
// are drawn again (another row selected).
function redrawChangedRows(drawn, view) {
  const { entries, items } = drawn.plan;
  for (let index = drawn.start; index < drawn.end; index += 1) redrawRowIfChanged(entries.get(index), drawn, view);
  for (let index = drawn.manuscriptRows; index < items.length; index += 1) redrawRowIfChanged(entries.get(index), drawn, view);
}

// Shows an item's new title in its row, when the row is drawn, and touches
// nothing else: with no filter a title moves no row, and a row not drawn
// takes the title when it is. Under a filter the title may bring the row in
// or take it out: answers false, and the trees are to be drawn again.
export function retitleDrawnBinderItem(item) {
  const drawn = drawnBinder;
  if (!drawn) return true;
  if (drawn.filter) return false;
  for (const entry of drawn.plan.entries.values()) {
    if (entry.item === item) redrawRowIfChanged(entry, drawn, drawn.view);
  }
  return true;
}

// Draws both trees of the open manuscript under a filter text (already
// trimmed and lower case). `view`: { selectedId, renamingId, rows (see
// createBinderRow), toggleFolder(item, filter), selectRoot(item) }. When the
// same rows stay in the same places only the rows whose look changed are
// drawn again.
export function drawBinderTrees(items, filter, view) {
  const tree = document.getElementById('binder-tree');
  const referenceTree = document.getElementById('binder-reference-tree');
  if (isSameBinderShape(drawnBinder, items, filter)) {
    drawnBinder.view = view;
    redrawChangedRows(drawnBinder, view);
    return;
  }
  const { plan, manuscriptRows } = planBinder(items, filter);
  const drawn = { filter, plan, manuscriptRows, slots: measureSlots(plan, manuscriptRows), start: 0, end: 0, view, movingRows: false };
  drawnBinder = drawn;
  if (tree) {
    const { start, end } = chooseWindow(drawn.slots, manuscriptRows, visibleTreePart(tree));
    drawManuscriptWindow(tree, drawn, start, end, view);
  }
  const sections = [];
  let index = manuscriptRows;
  while (index < plan.items.length) {
    const { section, next } = drawReferenceRoot(plan, index, filter, view);
    sections.push(section);
    index = next;
  }
  if (referenceTree) referenceTree.replaceChildren(...sections);
}

// The filter the trees were last drawn under ('' for none).
export function drawnBinderFilter() {
  return drawnBinder ? drawnBinder.filter : '';
}

// Whether the drawn rows are being moved to a new window (a row's field
// that loses the focus meanwhile keeps its rename going).
export function isMovingBinderRows() {
  return Boolean(drawnBinder && drawnBinder.movingRows);
}

// After a scroll or a change of the binder's size: draws the rows that came
// into view when the drawn ones no longer cover the visible part with room
// to spare.
export function followBinderScroll() {
  const drawn = drawnBinder;
  const tree = document.getElementById('binder-tree');
  if (!drawn || !tree || drawn.manuscriptRows === 0) return;
  const visible = visibleTreePart(tree);
  if (!visible) return;
  const { tops } = drawn.slots;
  const margin = (OVERSCAN_ROWS / 2) * drawn.slots.row;
  const coveredTop = drawn.start === 0 ? -Infinity : tops[drawn.start] + margin;
  const coveredBottom = drawn.end === drawn.manuscriptRows ? Infinity : tops[drawn.end] - margin;
  if (visible.top >= coveredTop && visible.top + visible.height <= coveredBottom) return;
  const { start, end } = chooseWindow(drawn.slots, drawn.manuscriptRows, visible);
  if (start !== drawn.start || end !== drawn.end) drawManuscriptWindow(tree, drawn, start, end, drawn.view);
}

// Scrolls the binder so the item's row is in view (as little as needed),
// drawing it first if it lies outside the drawn rows.
export function revealBinderItem(id) {
  const drawn = drawnBinder;
  if (!drawn) return;
  const index = drawn.plan.items.findIndex((item) => item.id === id);
  if (index < 0) return;
  const tree = document.getElementById('binder-tree');
  const body = document.getElementById('binder-body');
  if (index >= drawn.manuscriptRows || !tree || !body) {
    const row = drawn.plan.entries.get(index)?.row;
    if (row) row.scrollIntoView({ block: 'nearest' });
    return;
  }
  const visible = visibleTreePart(tree);
  if (!visible) return;
  const top = drawn.slots.tops[index] + drawn.slots.gaps[index];
  const bottom = drawn.slots.tops[index + 1];
  if (top < visible.top) body.scrollTop -= visible.top - top;
  else if (bottom > visible.top + visible.height) body.scrollTop += bottom - (visible.top + visible.height);
  followBinderScroll();
}
