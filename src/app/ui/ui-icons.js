// Icons, icon buttons and the truncation tooltip of long titles (the
// styled lists are in styled-list.js).
import { DOCUMENT_STATUS_ICONS } from '../model/model.js';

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

// Icons drawn by the style sheet: one element each, whose rule gives it the
// icon's drawing. A binder shows four icons a row on thousands of rows, and
// cloning an icon's drawing costs tens of microseconds a path. One rule a
// name (and colour), in a sheet of the page's own.
let iconSheet = null;
const iconRules = new Set();

// Adds the rule `.{className} { ... }` made by `declarations(image)` from the
// icon's drawing as an image (in `colour` when given, else in its own
// currentColor), once; false where the engine has no sheet for it or the
// icon no drawing.
function defineIconRule(className, name, colour, declarations) {
  if (iconRules.has(className)) return true;
  if (typeof CSSStyleSheet !== 'function' || !Array.isArray(document.adoptedStyleSheets)) return false;
  const drawn = createLucideIcon(name, '');
  if (!(drawn instanceof SVGElement)) return false;
  drawn.removeAttribute('class');
  drawn.removeAttribute('aria-hidden');
  if (colour) drawn.setAttribute('color', colour);
  const image = `url("data:image/svg+xml,${encodeURIComponent(new XMLSerializer().serializeToString(drawn))}")`;
  if (!iconSheet) {
    iconSheet = new CSSStyleSheet();
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, iconSheet];
  }
  iconSheet.insertRule(`.${className} { ${declarations(image)} }`, iconSheet.cssRules.length);
  iconRules.add(className);
  return true;
}

const SAFE_NAME = /^[a-z0-9-]+$/;

function createIconSpan(classNames) {
  const icon = document.createElement('span');
  icon.setAttribute('aria-hidden', 'true');
  icon.className = classNames;
  return icon;
}

// An icon for views that draw it many times (the binder's rows), painted in
// the text's colour through a mask of its drawing; the drawn icon where the
// engine cannot mask.
export function createMaskedIcon(name, className) {
  const rule = `masked-icon--${name}`;
  if (!SAFE_NAME.test(name) || !defineIconRule(rule, name, '', (image) => `-webkit-mask-image: ${image}; mask-image: ${image};`)) {
    return createLucideIcon(name, className);
  }
  return createIconSpan(`masked-icon ${rule} ${className}`);
}

// An icon drawn as an image of the icon in one colour, for icons that keep
// their colour in every theme and are drawn on every row of the binder. The
// colour is a custom property of the page's style sheets (`tint`, its name
// without the dashes), read once. A masked icon is an effect the engine
// composes again on each frame, tens of them with every key typed beside the
// binder; an image is drawn as it is. The masked icon (in the colour
// `className` gives) where that colour is missing.
const tintColours = new Map();

function tintColour(tint) {
  let colour = tintColours.get(tint);
  if (colour === undefined) {
    colour = getComputedStyle(document.documentElement).getPropertyValue(`--${tint}`).trim();
    // A colour missing now (the sheets still loading) is read again next time.
    if (colour) tintColours.set(tint, colour);
  }
  return colour;
}

export function createTintedIcon(name, tint, className) {
  const rule = `tinted-icon--${name}--${tint}`;
  const colour = SAFE_NAME.test(name) && SAFE_NAME.test(tint) ? tintColour(tint) : '';
  if (!colour || !defineIconRule(rule, name, colour, (image) => `background-image: ${image};`)) return createMaskedIcon(name, className);
  return createIconSpan(`tinted-icon ${rule} ${className}`);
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

// A button holding one icon, a clone of the icon's drawing (a library of
// many books draws several on each card, and the icon pass would draw each
// placeholder anew); a tooltip becomes the page's own on the next icon pass.
export function createIconButton(icon, label, className, onClick, tooltip = '') {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = className;
  if (tooltip) button.title = tooltip;
  button.setAttribute('aria-label', label);
  const glyph = createLucideIcon(icon, 'h-4 w-4');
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
