// The pane layout by window width: the bands that hide panes when the window
// narrows, the binder and inspector toggles with the backdrop of the compact
// layout, and the binder's adjustable width.
import { listen, ITEM_SELECTED } from '../state/page-events.js';
import { bindControls } from '../ui/controls.js';

const SIDEBAR_WIDTH_STORAGE_KEY = 'zelto-sidebar-width';
const SIDEBAR_MIN_WIDTH = 192;
const SIDEBAR_MAX_WIDTH = 560;
const SIDEBAR_KEY_STEP = 16;
const COMPACT_LAYOUT_BELOW = 770;
const MEDIUM_LAYOUT_BELOW = 990;
// Each pane and the toggles that report whether it is shown.
const PANE_TOGGLE_SELECTORS = Object.freeze({
  sidebar: '[data-sidebar-toggle]',
  inspector: '[data-inspector-toggle]'
});

export let responsiveLayoutBand = null;
let sidebarWidthSet = false;

function isCompactWindow() {
  return window.innerWidth < COMPACT_LAYOUT_BELOW;
}

function setPaneShown(id, shown) {
  const pane = document.getElementById(id);
  if (pane) pane.classList.toggle('hidden', !shown);
  const toggles = PANE_TOGGLE_SELECTORS[id];
  if (toggles) {
    document.querySelectorAll(toggles).forEach((button) => {
      button.setAttribute('aria-expanded', shown ? 'true' : 'false');
    });
  }
}

function isPaneShown(id) {
  const pane = document.getElementById(id);
  return Boolean(pane) && !pane.classList.contains('hidden');
}

function updateMobilePaneBackdrop() {
  const backdrop = document.getElementById('mobile-pane-backdrop');
  if (!backdrop) return;
  const shown = isCompactWindow() && (isPaneShown('sidebar') || isPaneShown('inspector'));
  backdrop.classList.toggle('hidden', !shown);
}

function toggleSidebar() {
  const showing = !isPaneShown('sidebar');
  setPaneShown('sidebar', showing);
  if (showing && isCompactWindow()) setPaneShown('inspector', false);
  updateMobilePaneBackdrop();
}

function toggleInspector() {
  const showing = !isPaneShown('inspector');
  setPaneShown('inspector', showing);
  if (showing && isCompactWindow()) setPaneShown('sidebar', false);
  updateMobilePaneBackdrop();
}

// In the compact layout the binder lies over the page: choosing a document
// closes it, so the choice shows at once.
function closeBinderOverlay() {
  if (!isCompactWindow() || !isPaneShown('sidebar')) return;
  setPaneShown('sidebar', false);
  updateMobilePaneBackdrop();
}

function closeMobilePanes() {
  if (!isCompactWindow()) return;
  setPaneShown('sidebar', false);
  setPaneShown('inspector', false);
  updateMobilePaneBackdrop();
}

function getResponsiveLayoutBand(width) {
  if (width < COMPACT_LAYOUT_BELOW) return 'compact';
  if (width < MEDIUM_LAYOUT_BELOW) return 'medium';
  return 'wide';
}

// Hides panes only when the window crosses into a narrower band, so panes the
// author opened stay open while the window is resized within a band.
export function applyResponsivePaneDefaults() {
  const band = getResponsiveLayoutBand(window.innerWidth);
  if (band !== responsiveLayoutBand) {
    if (band === 'compact') setPaneShown('sidebar', false);
    if (band !== 'wide') setPaneShown('inspector', false);
    responsiveLayoutBand = band;
  }
  if (sidebarWidthSet) {
    const sidebar = document.getElementById('sidebar');
    if (sidebar) setSidebarWidth(parseFloat(sidebar.style.width) || SIDEBAR_MIN_WIDTH, { persist: false });
  }
  updateMobilePaneBackdrop();
}

export function getSidebarMaximumWidth() {
  return Math.max(SIDEBAR_MIN_WIDTH, Math.min(SIDEBAR_MAX_WIDTH, window.innerWidth - 360));
}

function setSidebarWidth(width, { persist = true } = {}) {
  const sidebar = document.getElementById('sidebar');
  if (!sidebar) return;
  const maximum = getSidebarMaximumWidth();
  const applied = Math.round(Math.min(maximum, Math.max(SIDEBAR_MIN_WIDTH, width)));
  sidebar.style.width = `${applied}px`;
  sidebarWidthSet = true;
  const handle = document.getElementById('sidebar-resize-handle');
  if (handle) {
    handle.setAttribute('aria-valuemin', String(SIDEBAR_MIN_WIDTH));
    handle.setAttribute('aria-valuemax', String(maximum));
    handle.setAttribute('aria-valuenow', String(applied));
  }
  if (persist) {
    try {
      localStorage.setItem(SIDEBAR_WIDTH_STORAGE_KEY, String(applied));
    } catch {
      // Web storage unavailable: the width still applies for this run.
    }
  }
}

function readStoredSidebarWidth() {
  try {
    const stored = Number(localStorage.getItem(SIDEBAR_WIDTH_STORAGE_KEY));
    return Number.isFinite(stored) && stored > 0 ? stored : null;
  } catch {
    return null;
  }
}

export function initializeSidebarResize() {
  const handle = document.getElementById('sidebar-resize-handle');
  const sidebar = document.getElementById('sidebar');
  if (!handle || !sidebar || handle.dataset.initialized === 'true') return;
  handle.dataset.initialized = 'true';
  setSidebarWidth(readStoredSidebarWidth() ?? sidebar.getBoundingClientRect().width, { persist: false });

  let dragPointerId = null;
  const endDrag = () => {
    dragPointerId = null;
    document.body.classList.remove('is-resizing-sidebar');
  };
  handle.addEventListener('pointerdown', (event) => {
    if (event.button !== 0 || isCompactWindow()) return;
    event.preventDefault();
    dragPointerId = event.pointerId;
    handle.setPointerCapture(event.pointerId);
    document.body.classList.add('is-resizing-sidebar');
  });
  handle.addEventListener('pointermove', (event) => {
    if (event.pointerId === dragPointerId) setSidebarWidth(event.clientX);
  });
  handle.addEventListener('pointerup', endDrag);
  handle.addEventListener('pointercancel', endDrag);
  handle.addEventListener('lostpointercapture', endDrag);
  handle.addEventListener('keydown', (event) => {
    if (isCompactWindow()) return;
    const current = sidebar.getBoundingClientRect().width;
    const widths = {
      ArrowLeft: current - SIDEBAR_KEY_STEP,
      ArrowRight: current + SIDEBAR_KEY_STEP,
      Home: SIDEBAR_MIN_WIDTH,
      End: getSidebarMaximumWidth()
    };
    if (!(event.key in widths)) return;
    event.preventDefault();
    setSidebarWidth(widths[event.key]);
  });
}

// Binds the controls of the page's markup that this view owns.
export function bindPaneControls() {
  bindControls('[data-action="toggle-sidebar"]', 'click', () => toggleSidebar());
  bindControls('[data-action="toggle-inspector"]', 'click', () => toggleInspector());
  bindControls('#mobile-pane-backdrop', 'click', () => closeMobilePanes());
  listen(ITEM_SELECTED, () => closeBinderOverlay());
}
