// The styled replacement of the page's native lists: a trigger showing the
// chosen option and an overlay list with keys and type-ahead.
import { markOverlayOpen, registerPopup } from './overlays.js';
import { createDocumentStatusIcon, initializeLucide } from './ui-icons.js';

export let activeCustomSelect = null;

const CUSTOM_SELECT_SIZE_CLASSES = Object.freeze({
  'toolbar-font-family': 'custom-select--toolbar-font',
  'toolbar-font-size': 'custom-select--toolbar-size',
  'toolbar-line-height': 'custom-select--toolbar-line-height',
  'inspector-status': 'custom-select--inspector-status'
});

const LINE_HEIGHT_ICON_PATH = 'M6,20L2,16l1.4-1.4L5,16.15V7.85L3.4,9.4L2,8L6,4l4,4L8.6,9.4L7,7.85v8.3L8.6,14.6L10,16L6,20Zm6-1V17H22v2H12Zm0-6V11H22v2H12Zm0-6V5H22V7H12Z';

export function initializeCustomSelects() {
  document.querySelectorAll('select').forEach(enhanceSelect);
  // The styled lists close on any press or click outside them and on Escape (overlays.js).
  registerPopup({
    isOpen: () => activeCustomSelect !== null,
    contains: (element) => Boolean(element.closest('.custom-select, .custom-select-overlay')),
    close: closeCustomSelect
  });
}

function getCustomSelectLabel(select) {
  const label = select.labels && select.labels[0] ? select.labels[0].textContent.trim() : '';
  return label || select.getAttribute('aria-label') || select.id.replace(/-/g, ' ');
}

export function enhanceSelect(select) {
  if (!select || select.closest('.custom-select')) return;
  const wrapper = document.createElement('div');
  wrapper.className = 'custom-select';
  const sizeClass = CUSTOM_SELECT_SIZE_CLASSES[select.id];
  if (sizeClass) wrapper.classList.add(sizeClass);
  select.parentNode.insertBefore(wrapper, select);
  wrapper.appendChild(select);

  const trigger = document.createElement('button');
  trigger.type = 'button';
  trigger.className = 'custom-select-trigger';
  trigger.setAttribute('aria-haspopup', 'listbox');
  trigger.setAttribute('aria-expanded', 'false');
  trigger.setAttribute('aria-label', getCustomSelectLabel(select));
  if (select.id === 'inspector-status' || select.dataset.selectIcon === 'line-height') {
    trigger.appendChild(select.id === 'inspector-status'
      ? createStatusIconSlot()
      : createLineHeightSelectIcon());
    const label = document.createElement('span');
    label.className = 'custom-select-label';
    trigger.appendChild(label);
  }
  wrapper.appendChild(trigger);

  trigger.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    event.stopPropagation();
    trigger.focus({ preventScroll: true });
    toggleCustomSelect(select);
  });
  trigger.addEventListener('click', (event) => {
    event.stopPropagation();
    // A click with no pointer behind it comes from the keyboard or assistive
    // technology; a pointer click was already handled on its press.
    if (event.detail === 0) toggleCustomSelect(select);
  });
  trigger.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' || event.key === ' ' || event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      openCustomSelect(select);
    }
  });
  select.addEventListener('change', () => refreshCustomSelect(select));
  refreshCustomSelect(select);
}

function createStatusIconSlot() {
  const slot = document.createElement('span');
  slot.className = 'custom-select-icon';
  return slot;
}

function createLineHeightSelectIcon() {
  const svgNs = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(svgNs, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('width', '24');
  svg.setAttribute('height', '24');
  svg.setAttribute('fill', 'currentColor');
  svg.setAttribute('aria-hidden', 'true');
  const path = document.createElementNS(svgNs, 'path');
  path.setAttribute('d', LINE_HEIGHT_ICON_PATH);
  svg.appendChild(path);
  return svg;
}

function getCustomSelectTrigger(select) {
  const wrapper = select && select.parentElement;
  if (!wrapper || !wrapper.classList.contains('custom-select')) return null;
  return wrapper.querySelector('.custom-select-trigger');
}

function getSelectedOptionText(select) {
  const option = select.selectedIndex >= 0 ? select.options[select.selectedIndex] : select.options[0];
  return option ? option.textContent.trim() : 'Select';
}

// The font list shows each family in itself; others use the inherited font.
function getOptionFontFamily(select, value) {
  return select.id === 'toolbar-font-family' ? `'${value}', sans-serif` : '';
}

export function refreshCustomSelect(select) {
  const trigger = getCustomSelectTrigger(select);
  if (!trigger) return;
  const label = trigger.querySelector('.custom-select-label') || trigger;
  label.textContent = getSelectedOptionText(select) || 'Select';
  if (select.id === 'inspector-status') {
    const slot = trigger.querySelector('.custom-select-icon');
    if (slot) {
      slot.replaceChildren(createDocumentStatusIcon(select.value));
      initializeLucide();
    }
  }
  trigger.disabled = select.disabled;
  trigger.style.fontFamily = getOptionFontFamily(select, select.value);
}

function toggleCustomSelect(select) {
  if (activeCustomSelect === select) closeCustomSelect();
  else openCustomSelect(select);
}

function createCustomSelectOption(select, option) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'custom-select-option';
  button.setAttribute('role', 'option');
  // The list's keys move the focus from option to option; Tab leaves the list.
  button.tabIndex = -1;
  button.setAttribute('aria-selected', option.selected ? 'true' : 'false');
  button.disabled = option.disabled;
  if (select.id === 'inspector-status') {
    button.appendChild(createDocumentStatusIcon(option.value));
  }
  const text = document.createElement('span');
  text.textContent = option.textContent;
  button.appendChild(text);
  button.style.fontFamily = getOptionFontFamily(select, option.value);
  button.addEventListener('click', (event) => {
    event.stopPropagation();
    select.value = option.value;
    select.dispatchEvent(new Event('change', { bubbles: true }));
    refreshCustomSelect(select);
    closeCustomSelect();
    const trigger = getCustomSelectTrigger(select);
    if (trigger) trigger.focus({ preventScroll: true });
  });
  return button;
}

function placeCustomSelectOverlay(overlay, trigger, select) {
  const rect = trigger.getBoundingClientRect();
  const minimumWidth = Math.max(rect.width, select.id === 'toolbar-font-family' ? 220 : 160);
  overlay.style.minWidth = `${minimumWidth}px`;
  const width = overlay.offsetWidth;
  overlay.style.left = `${Math.min(rect.left, window.innerWidth - width - 8)}px`;
  let top = rect.bottom + 4;
  const height = overlay.offsetHeight;
  if (top + height > window.innerHeight - 8) {
    top = Math.max(8, rect.top - 4 - height);
  }
  overlay.style.top = `${top}px`;
}

// ---- Keys of an open list ---------------------------------------------------
// As a native list: Up, Down, Home and End move, Enter and Space choose,
// Escape closes (overlays.js) and Tab closes and moves on from the trigger;
// typed letters jump to the next option that starts with them.

const TYPE_AHEAD_PAUSE_MS = 700;
let typeAhead = '';
let typeAheadAt = 0;

function getEnabledOptions(overlay) {
  return [...overlay.querySelectorAll('.custom-select-option:not(:disabled)')];
}

function focusOption(option) {
  if (option) option.focus();
}

function findTypedOption(options, current, key) {
  const now = performance.now();
  typeAhead = now - typeAheadAt < TYPE_AHEAD_PAUSE_MS ? typeAhead + key.toLowerCase() : key.toLowerCase();
  typeAheadAt = now;
  // One letter, or the same letter again, steps to the next match; more
  // letters refine the current one.
  const repeated = [...typeAhead].every((letter) => letter === typeAhead[0]);
  const query = repeated ? typeAhead[0] : typeAhead;
  const start = Math.max(0, options.indexOf(current) + (repeated ? 1 : 0));
  const ordered = [...options.slice(start), ...options.slice(0, start)];
  return ordered.find((option) => option.textContent.trim().toLowerCase().startsWith(query)) || null;
}

function handleOpenListKeys(event, overlay) {
  if (event.isComposing || event.ctrlKey || event.metaKey || event.altKey) return;
  const options = getEnabledOptions(overlay);
  const current = options.indexOf(document.activeElement);
  const moves = {
    ArrowDown: () => options[Math.min(options.length - 1, current + 1)],
    ArrowUp: () => options[Math.max(0, current - 1)],
    Home: () => options[0],
    End: () => options.at(-1)
  };
  if (event.key in moves) {
    event.preventDefault();
    focusOption(moves[event.key]());
  } else if (event.key === 'Enter' || event.key === ' ') {
    event.preventDefault();
    if (current >= 0) options[current].click();
  } else if (event.key === 'Tab') {
    // The focus returns to the trigger first, so Tab moves on from there.
    closeCustomSelect();
  } else if (event.key.length === 1 && event.key !== ' ') {
    event.preventDefault();
    focusOption(findTypedOption(options, options[current], event.key));
  }
}

export function openCustomSelect(select) {
  const trigger = getCustomSelectTrigger(select);
  if (!trigger || select.disabled) return;
  closeCustomSelect();
  const overlay = document.createElement('div');
  overlay.className = 'custom-select-overlay';
  markOverlayOpen(overlay, true);
  overlay.setAttribute('role', 'listbox');
  overlay.setAttribute('aria-label', trigger.getAttribute('aria-label'));
  let previousGroup = null;
  for (const option of select.options) {
    const group = option.parentElement.tagName === 'OPTGROUP' ? option.parentElement : null;
    if (group && group !== previousGroup) {
      const groupLabel = document.createElement('div');
      groupLabel.className = 'custom-select-group-label';
      groupLabel.textContent = group.label;
      overlay.appendChild(groupLabel);
    }
    previousGroup = group;
    overlay.appendChild(createCustomSelectOption(select, option));
  }
  overlay.addEventListener('keydown', (event) => handleOpenListKeys(event, overlay));
  document.body.appendChild(overlay);
  placeCustomSelectOverlay(overlay, trigger, select);
  activeCustomSelect = select;
  trigger.setAttribute('aria-expanded', 'true');
  if (select.id === 'inspector-status') initializeLucide();
  typeAhead = '';
  const options = getEnabledOptions(overlay);
  focusOption(options.find((option) => option.getAttribute('aria-selected') === 'true') || options[0]);
}

export function closeCustomSelect() {
  const trigger = activeCustomSelect ? getCustomSelectTrigger(activeCustomSelect) : null;
  let hadFocus = false;
  document.querySelectorAll('.custom-select-overlay').forEach((overlay) => {
    hadFocus ||= overlay.contains(document.activeElement);
    markOverlayOpen(overlay, false);
    overlay.remove();
  });
  if (trigger) {
    trigger.setAttribute('aria-expanded', 'false');
    // A list that held the focus gives it back to its trigger.
    if (hadFocus && trigger.isConnected) trigger.focus({ preventScroll: true });
  }
  activeCustomSelect = null;
}
