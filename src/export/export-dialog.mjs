// The export dialog: format, print layout, sections and their order, presets
// and planning material; it compiles the choice, asks about what the format
// will lose, writes the file's bytes and hands them to the host, which asks
// where to save them. While it exports it says how far it got, and Cancel
// stops it; the page stays answering throughout.
import { el } from './dom.mjs';
import { compileManuscript } from './compile-manuscript.mjs';
import { buildSectionsTree, sectionChoice } from './export-sections-tree.mjs';
import {
  FORMATS, lossKeys, lossQuestion, extensionFor, labelOf, loadMarkdown, readSections, exportContent,
} from './export-run.mjs';
import { startExportWorker, stopExportWorker } from './export-worker-client.mjs';
import { copyPresets, presetValues, applyPresetValues, currentValues, listWithPreset, isPlainRecord } from './export-presets.mjs';

const NAV = [
  ['format', 'Output format'], ['layout', 'Print layout'], ['sections', 'Sections'],
  ['presets', 'Presets'], ['content', 'Additional content'],
];
const SCROLL_SPY_OFFSET = 40;
const PROGRESS_MS = 100;

const messageOf = (error) => (error && typeof error.message === 'string' ? error.message : String(error));

function field(label, control) {
  return el('label', { class: 'export-field' }, [el('span', { class: 'export-label' }, label), control]);
}

function select(name, options) {
  return el('select', { name }, options.map(([value, label]) => el('option', { value }, label)));
}

function marginField(label, name) {
  return field(label, el('input', {
    type: 'number', name, value: '72', min: '0', step: 'any', required: true, 'data-margin': label,
  }));
}

function check(name, label) {
  return el('label', { class: 'export-check' }, [el('input', { type: 'checkbox', name }), ` ${label}`]);
}

function card(key, title, children, tag = 'section') {
  const heading = tag === 'fieldset' ? el('legend', { class: 'export-card-title' }, title) : el('h3', { class: 'export-card-title' }, title);
  return el(tag, { class: 'export-card', 'data-export-card': key, tabindex: '-1' }, [heading, ...children]);
}

function buildDialog(manuscript) {
  const tree = buildSectionsTree(manuscript && Array.isArray(manuscript.items) ? manuscript.items : []);
  const orientation = (value, label, checked) =>
    el('label', { class: 'export-check' }, [el('input', { type: 'radio', name: 'orientation', value, checked }), ` ${label}`]);
  const cards = [
    card('format', 'Output format', [
      el('p', { class: 'export-text' }, 'Choose the file type for your export.'),
      field('Format', select('format', FORMATS.map((f) => [f.value, f.label]))),
      el('p', { class: 'export-note' }, 'Formatting, images and links may be lost in some formats. Final Draft content is exported as action. Legacy DOC is not yet available; PDF reports unsupported characters.'),
    ]),
    card('layout', 'Print layout', [
      el('p', { class: 'export-text' }, 'Applies to DOCX, RTF and PDF.'),
      el('div', { class: 'export-layout-row' }, [
        field('Paper', select('paper', [['a4', 'A4'], ['letter', 'Letter']])),
        el('fieldset', { class: 'export-orientation' }, [
          el('legend', { class: 'export-label' }, 'Orientation'),
          orientation('portrait', 'Portrait', true), orientation('landscape', 'Landscape', false),
        ]),
      ]),
      el('h4', { class: 'export-subheading' }, 'Colors'),
      el('div', { class: 'export-colors' }, [
        field('Page color', el('input', { type: 'color', name: 'pageColor', value: '#ffffff' })),
        field('Font color', el('input', { type: 'color', name: 'textColor', value: '#000000' })),
      ]),
      el('h4', { class: 'export-subheading' }, ['Margins ', el('span', { class: 'export-unit' }, 'points')]),
      el('div', { class: 'export-margins' }, [
        marginField('Top', 'marginTop'), marginField('Right', 'marginRight'),
        marginField('Bottom', 'marginBottom'), marginField('Left', 'marginLeft'),
      ]),
      el('p', { class: 'export-note' }, 'RTF does not support page color; reflowable and text formats ignore print layout.'),
    ], 'fieldset'),
    card('sections', 'Sections', [
      el('p', { class: 'export-text' }, 'Select sections and use the arrows to change their order.'),
      tree,
    ], 'fieldset'),
    card('presets', 'Presets', [
      el('p', { class: 'export-text' }, 'Save these settings for this book.'),
      el('div', { class: 'export-presets' }, [
        field('Saved preset', el('select', { name: 'preset' })),
        field('Preset name', el('input', { type: 'text', name: 'presetName', maxlength: '80', placeholder: 'e.g. Manuscript' })),
        el('button', { type: 'button', class: 'export-button export-button-secondary', 'data-action': 'save-preset' }, 'Save preset'),
      ]),
    ]),
    card('content', 'Additional content', [
      el('p', { class: 'export-text' }, 'Planning material is excluded unless selected.'),
      check('synopsis', 'Include synopsis'),
      check('notes', 'Include private notes'),
    ]),
  ];
  const status = el('p', { class: 'export-status', role: 'status', 'aria-live': 'polite' });
  const nav = el('nav', { class: 'export-nav', 'aria-label': 'Export settings' }, [
    el('p', { class: 'export-nav-title' }, 'SETTINGS'),
    ...NAV.map(([key, label], i) => el('button', { type: 'button', 'data-export-nav': key, 'aria-current': i === 0 ? 'location' : false }, label)),
  ]);
  const form = el('form', { class: 'export-form', method: 'dialog' }, [
    el('header', { class: 'export-header' }, [
      el('div', {}, [
        el('p', { class: 'export-eyebrow' }, 'COMPILE MANUSCRIPT'),
        el('h2', { id: 'zelto-export-title' }, 'Export book'),
        el('p', { class: 'export-text' }, 'Choose what to include and how your book should look.'),
      ]),
      // Closing never waits for the fields to be valid. The two closing
      // buttons are no submit buttons, so Enter in a field never presses one.
      el('button', { type: 'button', class: 'export-close', value: 'cancel', 'data-action': 'close', 'aria-label': 'Close export dialog' }, '×'),
    ]),
    el('div', { class: 'export-main' }, [nav, el('div', { class: 'export-body' }, [...cards, status])]),
    el('footer', { class: 'export-footer' }, [
      el('button', { type: 'button', class: 'export-button export-button-ghost', value: 'cancel', 'data-action': 'cancel' }, 'Cancel'),
      el('button', { type: 'button', class: 'export-button export-button-primary', 'data-action': 'export' }, 'Export book'),
    ]),
  ]);
  const dialog = el('dialog', { class: 'export-dialog', 'aria-labelledby': 'zelto-export-title' }, form);
  return { dialog, form, tree, status, nav, body: form.querySelector('.export-body') };
}

// Builds the dialog over the manuscript and the book's preset store
// ({presets, savePresets(list) → promise}), shows it and returns at once.
export function openExportDialog(manuscript, presetStore = {}) {
  const store = presetStore || {};
  const { dialog, form, tree, status, nav, body } = buildDialog(manuscript);
  let presets = copyPresets(store.presets);
  const setStatus = (text) => {
    if (status.textContent !== text) status.textContent = text;
  };

  // Navigation and scroll-spy.
  const navButtons = Array.from(nav.querySelectorAll('button'));
  const cards = Array.from(body.querySelectorAll('.export-card'));
  const markCurrent = (key) => {
    for (const b of navButtons) {
      if (b.dataset.exportNav === key) b.setAttribute('aria-current', 'location');
      else b.removeAttribute('aria-current');
    }
  };
  // A card chosen in the navigation stays marked while the body scrolls to
  // it and once it got there: the cards it passes on the way are not marked,
  // nor the one above it when the body cannot scroll the chosen card to its
  // top (the smooth scroll's last steps, a fraction of a pixel each, come
  // after it is within a pixel). Only the author's own scrolling (wheel,
  // touch, keys, the scroll bar) hands the mark back to the scroll-spy.
  let chosen = false;
  nav.addEventListener('click', (event) => {
    const button = event.target.closest('button[data-export-nav]');
    if (!button) return;
    markCurrent(button.dataset.exportNav);
    const target = cards.find((c) => c.dataset.exportCard === button.dataset.exportNav);
    const wanted = target.offsetTop - parseFloat(getComputedStyle(body).paddingTop || '0');
    chosen = true;
    body.scrollTo({ top: wanted, behavior: 'smooth' });
    target.focus({ preventScroll: true });
  });
  for (const type of ['wheel', 'touchstart', 'keydown', 'pointerdown']) {
    body.addEventListener(type, () => { chosen = false; }, { passive: true });
  }
  body.addEventListener('scroll', () => {
    if (chosen) return;
    const top = body.getBoundingClientRect().top;
    let current = cards[0];
    for (const c of cards) if (c.getBoundingClientRect().top - top <= SCROLL_SPY_OFFSET) current = c;
    markCurrent(current.dataset.exportCard);
  });

  // Presets.
  const presetSelect = form.elements.namedItem('preset');
  const presetName = form.elements.namedItem('presetName');
  const fillPresets = () => {
    presetSelect.replaceChildren(el('option', { value: '' }, 'Choose a preset'),
      ...presets.map((p, i) => el('option', { value: String(i) }, String(isPlainRecord(p) ? p.name ?? '' : ''))));
    presetSelect.value = '';
  };
  fillPresets();
  presetSelect.addEventListener('change', () => {
    if (presetSelect.value === '') return;
    const preset = presets[Number(presetSelect.value)];
    if (!isPlainRecord(preset) || preset.version !== 1) return;
    applyPresetValues(form, presetValues(preset));
    presetName.value = String(preset.name ?? '');
  });
  const savePreset = async () => {
    const name = presetName.value.trim();
    if (!name) return setStatus('Enter a preset name.');
    let next;
    try {
      next = listWithPreset(presets, name, currentValues(form));
      if (typeof store.savePresets !== 'function') throw new TypeError('Presets cannot be saved here.');
      await store.savePresets(next);
    } catch (error) {
      return setStatus(messageOf(error));
    }
    presets = next;
    fillPresets();
    setStatus('Preset saved.');
  };
  // Enter in the name saves the preset instead of closing the dialog.
  presetName.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    savePreset();
  });

  // Export, one at a time. Every choice is read when "Export book" is
  // pressed; what the author changes while it runs counts for the next one.
  const exportButton = form.querySelector('[data-action="export"]');
  let running = null;
  const runExport = async () => {
    exportButton.disabled = true;
    const controller = new AbortController();
    running = controller;
    const { signal } = controller;
    const format = form.elements.namedItem('format').value;
    const working = (stage) => setStatus(`Exporting ${labelOf(format)}… ${stage}`);
    // How far it got is told at most every PROGRESS_MS: each new text is laid
    // out, drawn and announced, which a long book's many slices would repeat.
    // The end of a stage is always told.
    let toldAt = -Infinity;
    const progress = (stage, fraction) => {
      const now = performance.now();
      if (now - toldAt < PROGRESS_MS && fraction < 1) return;
      toldAt = now;
      working(`${stage} (${Math.floor(fraction * 100)} %)`);
    };
    try {
      const includeSynopsis = form.elements.namedItem('synopsis').checked;
      const includeNotes = form.elements.namedItem('notes').checked;
      const layout = currentValues(form);
      delete layout.format;
      const compiled = compileManuscript(manuscript, { ...sectionChoice(tree), includeSynopsis, includeNotes });
      working('reading sections');
      // The readings stay in the export's worker, which writes the file.
      const reading = await readSections(compiled, format, {
        signal, bring: false, onProgress: (done, total) => progress('reading sections', done / total),
      });
      const keys = lossKeys(compiled, format, layout.pageColor, reading.summaryOf);
      if (keys.length > 0 && !window.confirm(lossQuestion(keys))) return setStatus('Export cancelled.');
      if ((format === 'opml' || format === 'fdx') && (includeSynopsis || includeNotes)) {
        throw new Error('This format cannot include synopsis or notes. Turn those options off or choose CSV.');
      }
      working('writing the file');
      const contentBase64 = await exportContent(compiled, format, layout, reading, {
        signal, onStage: (stage, fraction) => (fraction === undefined ? working(stage) : progress(stage, fraction)),
      });
      signal.throwIfAborted();
      working('saving');
      const saved = await globalThis.zeltoBridge.invoke('save_compiled_export', {
        title: compiled.title, extension: extensionFor(format), contentBase64,
      });
      if (saved === true) dialog.close('exported');
      else setStatus('Export cancelled.');
    } catch (error) {
      setStatus(signal.aborted ? 'Export cancelled.' : messageOf(error));
    } finally {
      if (running === controller) running = null;
      exportButton.disabled = false;
      // A cancelled export ended the worker: the next one starts loading.
      if (signal.aborted && dialog.open) startExportWorker().catch(() => {});
    }
  };

  form.addEventListener('click', (event) => {
    const action = event.target.closest('[data-action]')?.dataset.action;
    if (action === 'close') dialog.close('cancel');
    // Cancel stops a running export and keeps the dialog; otherwise it closes.
    if (action === 'cancel') {
      if (running) running.abort();
      else dialog.close('cancel');
    }
    if (action === 'save-preset') savePreset();
    if (action === 'export' && !exportButton.disabled) runExport();
  });
  // Only "Cancel", "×", Escape and a finished export close the dialog: Enter
  // in a field keeps every choice. An invalid margin says so and keeps the
  // focus.
  form.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || !(event.target instanceof HTMLInputElement)) return;
    event.preventDefault();
    const margin = event.target.dataset.margin;
    if (margin && !event.target.checkValidity()) {
      setStatus(`${margin} margin: enter a number of points, 0 or more.`);
      event.target.reportValidity();
      event.target.focus();
    }
  });
  form.addEventListener('submit', (event) => event.preventDefault());
  // Closing stops a running export and ends the worker.
  dialog.addEventListener('close', () => {
    running?.abort();
    stopExportWorker();
    dialog.remove();
  });
  document.body.append(dialog);
  dialog.showModal();
  // The document writers load in their worker, and the Markdown conversion
  // on the page, while the author chooses, once the dialog has been drawn; an
  // export waits for them, and loads them again itself if this load fails.
  requestAnimationFrame(() => setTimeout(() => {
    if (dialog.open) preloadWriters();
  }, 0));
}

// Starts the loads an export will wait for; a failed one is left for the
// export, which tries again and reports it.
function preloadWriters() {
  startExportWorker().catch(() => {});
  loadMarkdown().catch(() => {});
}
