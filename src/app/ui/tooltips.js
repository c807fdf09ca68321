// The page's tooltips: one element in the top layer shows the data-tooltip
// text of the control under the pointer or holding the keyboard focus. It is
// placed from the control's box and kept inside the window, so no scrolling
// area, clipping parent or stacking order can hide it, and it takes no layout
// space. A truncation tooltip shows only while its text is cut off; while a
// menu, list or dialog is open only the tooltips inside it show.

// The gap between a control and its tooltip; a truncation tooltip, which
// repeats the label's own text, sits closer.
const TOOLTIP_GAP_PX = 7;
const TRUNCATION_TOOLTIP_GAP_PX = 5;
const WINDOW_MARGIN_PX = 8;
const TOOLTIP_SELECTOR = '[data-tooltip]';

let tooltipElement = null;
let hoveredTarget = null;
let focusedTarget = null;
let shownTarget = null;

function findTooltipTarget(node) {
  const element = node instanceof Element ? node : node && node.parentElement;
  return element ? element.closest(TOOLTIP_SELECTOR) : null;
}

function isCutOff(element) {
  return element.scrollWidth > element.clientWidth;
}

// Whether a target's tooltip may show now.
function canShowTooltip(target) {
  if (!target || !target.isConnected) return false;
  const text = target.getAttribute('data-tooltip');
  if (!text || target.getClientRects().length === 0) return false;
  if (target.classList.contains('truncation-tooltip') && !isCutOff(target)) return false;
  const openOverlays = document.querySelectorAll('[data-overlay-open]');
  return openOverlays.length === 0 || [...openOverlays].some((overlay) => overlay.contains(target));
}

function keepWithin(value, low, high) {
  return Math.max(low, Math.min(value, high));
}

// Above the target, centred on it; below it when the target asks for that
// (the top bar) or when there is no room above. Always inside the window.
function placeTooltip(target) {
  const rect = target.getBoundingClientRect();
  const gap = target.classList.contains('truncation-tooltip') ? TRUNCATION_TOOLTIP_GAP_PX : TOOLTIP_GAP_PX;
  const width = tooltipElement.offsetWidth;
  const height = tooltipElement.offsetHeight;
  const prefersBelow = target.matches('.responsive-tooltip--below, .library-tooltip--below');
  const above = rect.top - gap - height;
  const below = rect.bottom + gap;
  const fitsAbove = above >= WINDOW_MARGIN_PX;
  const fitsBelow = below + height <= window.innerHeight - WINDOW_MARGIN_PX;
  const top = (prefersBelow && fitsBelow) || !fitsAbove ? below : above;
  const left = rect.left + rect.width / 2 - width / 2;
  tooltipElement.style.left = `${keepWithin(left, WINDOW_MARGIN_PX, window.innerWidth - WINDOW_MARGIN_PX - width)}px`;
  tooltipElement.style.top = `${keepWithin(top, WINDOW_MARGIN_PX, window.innerHeight - WINDOW_MARGIN_PX - height)}px`;
}

function setTooltipShown(shown) {
  if (typeof tooltipElement.showPopover === 'function') {
    if (shown && !tooltipElement.matches(':popover-open')) tooltipElement.showPopover();
    if (!shown && tooltipElement.matches(':popover-open')) tooltipElement.hidePopover();
  }
  tooltipElement.dataset.visible = shown ? 'true' : 'false';
}

// Shows the tooltip of the control under the pointer, else of the control
// holding the focus, or hides it.
function refreshTooltip() {
  if (!tooltipElement) return;
  const target = [hoveredTarget, focusedTarget].find(canShowTooltip) || null;
  if (!target) {
    shownTarget = null;
    setTooltipShown(false);
    return;
  }
  shownTarget = target;
  tooltipElement.textContent = target.getAttribute('data-tooltip');
  tooltipElement.dataset.kind = target.classList.contains('truncation-tooltip') ? 'truncation' : 'control';
  setTooltipShown(true);
  placeTooltip(target);
}

// The pointer on the tooltip itself (in a window too small to keep it clear
// of its control) keeps it as it is.
function isOnTooltip(node) {
  return node instanceof Node && tooltipElement.contains(node);
}

function onPointerOver(event) {
  if (isOnTooltip(event.target)) return;
  hoveredTarget = findTooltipTarget(event.target);
  refreshTooltip();
}

function onPointerOut(event) {
  if (!hoveredTarget) return;
  const next = event.relatedTarget;
  if (next instanceof Node && (hoveredTarget.contains(next) || isOnTooltip(next))) return;
  hoveredTarget = findTooltipTarget(next);
  refreshTooltip();
}

function onFocusIn(event) {
  const target = findTooltipTarget(event.target);
  // As with :focus-visible, a control focused by a press shows no tooltip.
  focusedTarget = target && target.matches(':focus-visible') ? target : null;
  refreshTooltip();
}

function onFocusOut() {
  focusedTarget = null;
  refreshTooltip();
}

// A press hides the tooltip until the pointer moves onto another control.
function onPointerDown() {
  hoveredTarget = null;
  focusedTarget = null;
  refreshTooltip();
}

function onKeyDown(event) {
  if (event.key === 'Escape' && shownTarget) {
    hoveredTarget = null;
    focusedTarget = null;
    refreshTooltip();
  }
}

// A scroll or resize moves the control: the tooltip follows it.
function followTarget() {
  if (shownTarget) refreshTooltip();
}

export function installTooltips() {
  if (tooltipElement || typeof document === 'undefined') return;
  tooltipElement = document.createElement('div');
  tooltipElement.id = 'page-tooltip';
  tooltipElement.className = 'page-tooltip';
  tooltipElement.setAttribute('role', 'tooltip');
  tooltipElement.setAttribute('popover', 'manual');
  tooltipElement.dataset.visible = 'false';
  document.body.appendChild(tooltipElement);
  document.addEventListener('pointerover', onPointerOver, true);
  document.addEventListener('pointerout', onPointerOut, true);
  document.addEventListener('focusin', onFocusIn, true);
  document.addEventListener('focusout', onFocusOut, true);
  document.addEventListener('pointerdown', onPointerDown, true);
  document.addEventListener('keydown', onKeyDown, true);
  document.addEventListener('scroll', followTarget, true);
  window.addEventListener('resize', followTarget);
  // A list, menu or dialog that opens or closes, or a tooltip text that
  // changes, redraws the tooltip at once.
  new MutationObserver(refreshTooltip).observe(document.body, {
    subtree: true,
    attributes: true,
    attributeFilter: ['data-overlay-open', 'data-tooltip', 'data-truncated']
  });
}
