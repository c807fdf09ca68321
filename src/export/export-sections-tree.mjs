// The export dialog's sections tree: every folder and document outside the
// reference sections, with a check box each, collapsible groups and buttons
// that move a group among its siblings. It answers the compiler's selection
// and order for the current state.
import { el } from './dom.mjs';

const UNTITLED_SECTION = 'Untitled section';

const isSection = (item) => item && !item.rootSection && (item.type === 'folder' || item.type === 'scene');
const titleOf = (item) => (item.title === undefined || item.title === null || item.title === '' ? UNTITLED_SECTION : String(item.title));

// Builds the tree for the manuscript's items; returns its root element.
export function buildSectionsTree(items) {
  let counter = 0;
  const buildGroups = (list) => {
    const groups = [];
    for (const item of Array.isArray(list) ? list : []) {
      if (!isSection(item)) continue;
      const title = titleOf(item);
      counter += 1;
      const children = el('div', { class: 'export-section-children', id: `export-section-children-${counter}`, hidden: true });
      children.append(...buildGroups(item.children));
      const hasChildren = children.childElementCount > 0;
      const toggle = hasChildren
        ? el('button', {
          type: 'button', class: 'export-section-toggle', 'aria-expanded': 'false',
          'aria-controls': children.id, 'aria-label': `Expand ${title}`,
        }, '▸')
        : el('span', { class: 'export-section-toggle export-section-spacer', 'aria-hidden': 'true' });
      const box = el('input', { type: 'checkbox', value: String(item.id ?? ''), checked: true });
      const row = el('div', { class: 'export-section-row' }, [
        toggle,
        el('label', { class: 'export-section-label' }, [box, ` ${title}`]),
        el('button', { type: 'button', class: 'export-move', 'data-move': 'up', title: 'Move up', 'aria-label': `Move up: ${title}` }, '↑'),
        el('button', { type: 'button', class: 'export-move', 'data-move': 'down', title: 'Move down', 'aria-label': `Move down: ${title}` }, '↓'),
      ]);
      const group = el('div', { class: 'export-section-group', 'data-section-id': String(item.id ?? '') }, [row, children]);
      if (!hasChildren) children.classList.add('export-section-children-empty');
      groups.push(group);
    }
    return groups;
  };
  const root = el('div', { class: 'export-sections', role: 'group', 'aria-label': 'Sections' });
  root.append(...buildGroups(items));
  root.addEventListener('click', onTreeClick);
  root.addEventListener('change', onTreeChange);
  return root;
}

function onTreeClick(event) {
  const button = event.target.closest('button');
  if (!button) return;
  const group = button.closest('.export-section-group');
  if (button.classList.contains('export-section-toggle')) {
    const children = group.querySelector(':scope > .export-section-children');
    const expand = children.hidden;
    children.hidden = !expand;
    const title = button.getAttribute('aria-label').replace(/^(Expand|Collapse) /, '');
    button.textContent = expand ? '▾' : '▸';
    button.setAttribute('aria-expanded', String(expand));
    button.setAttribute('aria-label', `${expand ? 'Collapse' : 'Expand'} ${title}`);
    return;
  }
  const move = button.dataset.move;
  if (move === 'up' && group.previousElementSibling) group.previousElementSibling.before(group);
  if (move === 'down' && group.nextElementSibling) group.nextElementSibling.after(group);
  button.focus();
}

// A check box gives its state to everything inside its group.
function onTreeChange(event) {
  const box = event.target;
  if (!(box instanceof HTMLInputElement) || box.type !== 'checkbox') return;
  const group = box.closest('.export-section-group');
  for (const inner of group.querySelectorAll(':scope > .export-section-children input[type="checkbox"]')) inner.checked = box.checked;
}

const ownBox = (group) => group.querySelector(':scope > .export-section-row input[type="checkbox"]');
const childGroups = (container) => Array.from(container.children).filter((c) => c.classList.contains('export-section-group'));
const hasChosen = (group) => ownBox(group).checked
  || Array.from(group.querySelectorAll(':scope > .export-section-children input[type="checkbox"]')).some((b) => b.checked);

// The compiler's includeIds and orderByParent for the tree as it stands.
export function sectionChoice(root) {
  const includeIds = Array.from(root.querySelectorAll('input[type="checkbox"]')).filter((b) => b.checked).map((b) => b.value);
  // A Map, so that no section id can collide with an object's own members.
  const orderByParent = new Map([['', childGroups(root).filter(hasChosen).map((g) => g.dataset.sectionId)]]);
  for (const group of root.querySelectorAll('.export-section-group')) {
    const children = group.querySelector(':scope > .export-section-children');
    orderByParent.set(group.dataset.sectionId, childGroups(children).filter(hasChosen).map((g) => g.dataset.sectionId));
  }
  return { includeIds, orderByParent };
}
