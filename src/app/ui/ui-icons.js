// Icons, tooltips and the styled replacement of the page's native lists.
import { DOCUMENT_STATUS_ICONS } from '../model/model.js';
import { markOverlayOpen, registerPopup } from './overlays.js';

export let activeCustomSelect = null;

const CUSTOM_SELECT_SIZE_CLASSES = Object.freeze({
  'toolbar-font-family': 'custom-select--toolbar-font',
  'toolbar-font-size': 'custom-select--toolbar-size',
  'toolbar-line-height': 'custom-select--toolbar-line-height',
  'inspector-status': 'custom-select--inspector-status'
});

const LINE_HEIGHT_ICON_PATH = 'M6,20L2,16l1.4-1.4L5,16.15V7.85L3.4,9.4L2,8L6,4l4,4L8.6,9.4L7,7.85v8.3L8.6,14.6L10,16L6,20Zm6-1V17H22v2H12Zm0-6V11H22v2H12Zm0-6V5H22V7H12Z';

// Draws every data-lucide icon and turns button titles into the page's own
// tooltips (the native title would show a second, delayed tooltip).
export function initializeLucide() {
  if (window.lucide && typeof window.lucide.createIcons === 'function') {
    // Only icons not drawn yet: a drawn icon keeps its data-lucide name, and
    // drawing every icon of a large binder again on each pass is slow.
    const pending = document.querySelectorAll('[data-lucide]:not(svg)');
    pending.forEach((element) => element.setAttribute('data-lucide-pending', element.getAttribute('data-lucide')));
    if (pending.length > 0) window.lucide.createIcons({ icons: window.lucide.icons, nameAttr: 'data-lucide-pending' });
    document.querySelectorAll('[data-lucide-pending]').forEach((element) => element.removeAttribute('data-lucide-pending'));
  }
  document.querySelectorAll('button[title]').forEach((button) => {
    button.setAttribute('data-tooltip', button.getAttribute('title'));
    button.removeAttribute('title');
    button.classList.add('responsive-tooltip');
    if (button.closest('#top-nav')) button.classList.add('responsive-tooltip--below');
  });
}

function updateTruncationState(event) {
  const element = event.target instanceof Element ? event.target.closest('.truncation-tooltip') : null;
  if (element) element.setAttribute('data-truncated', element.scrollWidth > element.clientWidth ? 'true' : 'false');
}

let truncationMeasureBound = false;

// The tooltip shows a label's whole text only when the label is cut off.
// Whether it is cut off is measured when the pointer or the focus reaches
// it, just before the tooltip would show: measuring every label as it is
// drawn would force a layout per row of a long binder or library. One pair
// of listeners serves every label, so drawing a label adds none.
export function enableTruncationTooltip(element, text) {
  if (!element) return;
  element.classList.add('truncation-tooltip');
  element.setAttribute('data-tooltip', text);
  if (truncationMeasureBound) return;
  truncationMeasureBound = true;
  document.addEventListener('pointerover', updateTruncationState, true);
  document.addEventListener('focusin', updateTruncationState, true);
}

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

// Drawn icons by name: a binder of hundreds of rows clones them instead of
// having the icon pass draw each placeholder again on every render.
const binderIconCache = new Map();

export function createLucideIcon(name, className) {
  let drawn = binderIconCache.get(name);
  if (!drawn && window.lucide && typeof window.lucide.createIcons === 'function') {
    const holder = document.createElement('div');
    const placeholder = document.createElement('i');
    placeholder.setAttribute('data-lucide', name);
    holder.appendChild(placeholder);
    window.lucide.createIcons({ icons: window.lucide.icons, root: holder });
    drawn = holder.firstElementChild;
    binderIconCache.set(name, drawn);
  }
  const icon = drawn ? drawn.cloneNode(true) : document.createElement('i');
  if (!drawn) icon.setAttribute('data-lucide', name);
  icon.setAttribute('aria-hidden', 'true');
  icon.setAttribute('class', `lucide lucide-${name} ${className}`);
  return icon;
}

// Icons drawn by the style sheet: one element each, painted in the text's
// colour through a mask of the icon's own drawing. A binder shows four icons
// a row on thousands of rows, and cloning an icon's drawing costs tens of
// microseconds a path. One rule a name, in a sheet of the page's own.
let maskedIconSheet = null;
const maskedIconNames = new Set();

function defineMaskedIcon(name) {
  if (maskedIconNames.has(name)) return true;
  if (typeof CSSStyleSheet !== 'function' || !Array.isArray(document.adoptedStyleSheets)) return false;
  const drawn = createLucideIcon(name, '');
  if (!(drawn instanceof SVGElement)) return false;
  drawn.removeAttribute('class');
  drawn.removeAttribute('aria-hidden');
  const image = `url("data:image/svg+xml,${encodeURIComponent(new XMLSerializer().serializeToString(drawn))}")`;
  if (!maskedIconSheet) {
    maskedIconSheet = new CSSStyleSheet();
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, maskedIconSheet];
  }
  maskedIconSheet.insertRule(`.masked-icon--${name} { -webkit-mask-image: ${image}; mask-image: ${image}; }`, maskedIconSheet.cssRules.length);
  maskedIconNames.add(name);
  return true;
}

// An icon for views that draw it many times (the binder's rows); the drawn
// icon where the engine cannot mask.
export function createMaskedIcon(name, className) {
  if (!/^[a-z0-9-]+$/.test(name) || !defineMaskedIcon(name)) return createLucideIcon(name, className);
  const icon = document.createElement('span');
  icon.setAttribute('aria-hidden', 'true');
  icon.className = `masked-icon masked-icon--${name} ${className}`;
  return icon;
}

export function createDocumentStatusIcon(status, accessible = false, drawIcon = createLucideIcon) {
  const shown = Object.hasOwn(DOCUMENT_STATUS_ICONS, status) ? status : 'To Do';
  const wrapper = document.createElement('span');
  wrapper.className = 'document-status-icon';
  wrapper.appendChild(drawIcon(DOCUMENT_STATUS_ICONS[shown], 'h-3.5 w-3.5'));
  if (accessible) {
    wrapper.setAttribute('role', 'img');
    wrapper.setAttribute('aria-label', `Status: ${shown}`);
    wrapper.setAttribute('title', `Status: ${shown}`);
  } else {
    wrapper.setAttribute('aria-hidden', 'true');
  }
  return wrapper;
}

export const ICON_ACTION_CLASSES = 'rounded-md p-1.5 text-gray-500 hover:bg-gray-100 hover:text-gray-800 dark:text-zinc-400 dark:hover:bg-zinc-800 dark:hover:text-zinc-100';

// A button holding one icon; a tooltip becomes the page's own on the next
// icon pass.
export function createIconButton(icon, label, className, onClick, tooltip = '') {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = className;
  if (tooltip) button.title = tooltip;
  button.setAttribute('aria-label', label);
  const glyph = document.createElement('i');
  glyph.setAttribute('data-lucide', icon);
  glyph.className = 'h-4 w-4';
  button.appendChild(glyph);
  button.addEventListener('click', onClick);
  return button;
}

export function setShownAsFlex(element, shown) {
  element.classList.toggle('hidden', !shown);
  element.classList.toggle('flex', shown);
}

export function setFieldValueUnlessEqual(id, value) {
  const field = document.getElementById(id);
  if (field && field.value !== value) field.value = value;
}
