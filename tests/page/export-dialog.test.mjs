// The export dialog on the main page, through the test host and its fake save
// dialog: structure and texts, sections, the loss questions, the host call
// and what lands on disk, presets.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { closeBrowser, startApp, waitUntil, holdsFor } from './harness.mjs';
import { BOUND, waitFor } from './wait.mjs';
import { DRIVE_OFF, waitForStartup } from './page-helpers.mjs';
import { openBookInEditor, itemsWithRoots, storedManuscript } from './editor-helpers.mjs';
import { Parser } from 'commonmark';

after(closeBrowser);

const scene = (id, title, content, extra = {}) => ({ id, type: 'scene', title, content, status: 'To Do', synopsis: '', notes: '', ...extra });
const ITEMS = itemsWithRoots([
  { id: 'f1', type: 'folder', title: 'Part One', expanded: true, content: '', children: [
    scene('s1', 'Opening', '<p>First <b>bold</b> words.</p>', { synopsis: 'It starts.' }),
    scene('s2', 'Second', '<p>Second text.</p>'),
  ] },
  { id: 'f2', type: 'folder', title: 'Part Two', expanded: true, content: '', children: [scene('s3', 'Closing', '<p>The end.</p>')] },
]);

const picker = (app, answer) => fetch(`${app.origin}/__test/save-picker`, { method: 'POST', body: JSON.stringify(answer) });
const pickerLog = (app) => fetch(`${app.origin}/__test/save-picker`).then((r) => r.json());

// Opens the app on the book and the export dialog on it, with the save dialog
// answering into a fresh folder; prepare(app) runs before the dialog opens.
async function openDialog(items = ITEMS, options, prepare = async () => {}) {
  const app = await openBookInEditor(items, options);
  await prepare(app);
  const folder = mkdtempSync(join(tmpdir(), 'zp-export-dialog-'));
  await picker(app, { answer: 'choose', folder });
  const confirms = [];
  app.page.on('dialog', (d) => {
    confirms.push(d.message());
    return (app.confirmAnswer ?? true) ? d.accept() : d.dismiss();
  });
  await app.page.click('#compile-export-button');
  await app.page.waitForSelector('dialog.export-dialog[open]');
  const stop = app.stop;
  return Object.assign(app, {
    folder, confirms,
    async stop() {
      await stop();
      rmSync(folder, { recursive: true, force: true });
    },
  });
}

const dialogGone = (page) => page.evaluate(() => !document.querySelector('dialog.export-dialog'));
// The status line's text, empty once the dialog is gone (never waits for it).
const status = (page) => page.evaluate(() => document.querySelector('.export-status')?.textContent ?? '');
const exportNow = (page) => page.click('.export-footer >> text=Export book');
// A loaded machine may take long over an export: wait for states generously.
// An export loads its writers first, in a page that shares a busy machine.
const SLOW = { timeout: BOUND.program };
const waitStatus = (page, text) => waitFor(`the export dialog to say "${text}"`, async () => (await status(page)) === text,
  { ...SLOW, detail: async () => `it says "${await status(page)}"` });
// Until the dialog is gone or says something that `going` does not match.
const waitExportEnd = (page, going) => waitFor('the export to end', async () => (await dialogGone(page)) || !going.test(await status(page)),
  { ...SLOW, detail: async () => `the dialog says "${await status(page)}"` });

test('the Export button needs an open book', async () => {
  const app = await startApp({ stubs: DRIVE_OFF });
  try {
    await waitForStartup(app.page);
    const alerts = [];
    app.page.on('dialog', (d) => {
      alerts.push(d.message());
      d.accept();
    });
    await app.page.evaluate(() => openExport());
    assert.deepEqual(alerts, ['Open a book before exporting.']);
    assert.equal(await app.page.locator('dialog.export-dialog').count(), 0);
  } finally {
    await app.stop();
  }
});

test('the dialog shows its texts, lists every section checked and collapsed, and never the reference sections', async () => {
  const app = await openDialog();
  try {
    const shown = await app.page.evaluate(() => {
      const d = document.querySelector('dialog.export-dialog');
      const texts = (selector) => Array.from(d.querySelectorAll(selector), (e) => e.textContent);
      return {
        label: document.getElementById(d.getAttribute('aria-labelledby')).textContent,
        header: texts('.export-header p, .export-header h2'),
        close: [d.querySelector('.export-close').textContent, d.querySelector('.export-close').getAttribute('aria-label')],
        nav: texts('.export-nav p, .export-nav button'),
        current: texts('.export-nav [aria-current]'),
        cards: texts('.export-card-title'),
        formats: Array.from(d.querySelector('select[name="format"]').options, (o) => `${o.value}:${o.text}`),
        format: d.querySelector('select[name="format"]').value,
        papers: Array.from(d.querySelector('select[name="paper"]').options, (o) => `${o.value}:${o.text}`),
        orientation: d.querySelector('input[name="orientation"]:checked').value,
        colours: [d.querySelector('[name="pageColor"]').value, d.querySelector('[name="textColor"]').value],
        margins: Array.from(d.querySelectorAll('.export-margins input'), (i) => `${i.name}=${i.value},${i.min},${i.step},${i.required}`),
        presets: Array.from(d.querySelector('select[name="preset"]').options, (o) => o.text),
        presetName: [d.querySelector('[name="presetName"]').maxLength, d.querySelector('[name="presetName"]').placeholder],
        checks: texts('.export-check'),
        notes: texts('.export-note, .export-text'),
        rows: Array.from(d.querySelectorAll('.export-section-row'), (r) => r.textContent),
        boxes: Array.from(d.querySelectorAll('.export-sections input'), (b) => `${b.value}:${b.checked}`),
        toggle: [...d.querySelectorAll('.export-section-toggle[aria-controls]')].map((t) => `${t.textContent} ${t.getAttribute('aria-expanded')} ${t.getAttribute('aria-label')} ${t.getAttribute('aria-controls')}`),
        move: Array.from(d.querySelectorAll('.export-move'), (b) => `${b.title}|${b.getAttribute('aria-label')}`).slice(0, 2),
        footer: texts('.export-footer button'),
        status: d.querySelector('.export-status').textContent,
      };
    });
    assert.equal(shown.label, 'Export book');
    assert.deepEqual(shown.header, ['COMPILE MANUSCRIPT', 'Export book', 'Choose what to include and how your book should look.']);
    assert.deepEqual(shown.close, ['×', 'Close export dialog']);
    assert.deepEqual(shown.nav, ['SETTINGS', 'Output format', 'Print layout', 'Sections', 'Presets', 'Additional content']);
    assert.deepEqual(shown.current, ['Output format']);
    assert.deepEqual(shown.cards, ['Output format', 'Print layout', 'Sections', 'Presets', 'Additional content']);
    assert.deepEqual(shown.formats, ['txt:Plain text', 'md:Markdown', 'multimarkdown:MultiMarkdown', 'csv:CSV', 'opml:OPML',
      'fdx:Final Draft', 'docx:Word DOCX', 'epub:EPUB', 'rtf:RTF', 'pdf:PDF']);
    assert.equal(shown.format, 'txt');
    assert.deepEqual(shown.papers, ['a4:A4', 'letter:Letter']);
    assert.equal(shown.orientation, 'portrait');
    assert.deepEqual(shown.colours, ['#ffffff', '#000000']);
    assert.deepEqual(shown.margins, ['marginTop=72,0,any,true', 'marginRight=72,0,any,true', 'marginBottom=72,0,any,true', 'marginLeft=72,0,any,true']);
    assert.deepEqual(shown.presets, ['Choose a preset']);
    assert.deepEqual(shown.presetName, [80, 'e.g. Manuscript']);
    assert.deepEqual(shown.checks, [' Portrait', ' Landscape', ' Include synopsis', ' Include private notes']);
    assert.deepEqual(shown.notes, [
      'Choose what to include and how your book should look.',
      'Choose the file type for your export.',
      'Formatting, images and links may be lost in some formats. Final Draft content is exported as action. Legacy DOC is not yet available; PDF reports unsupported characters.',
      'Applies to DOCX, RTF and PDF.',
      'RTF does not support page color; reflowable and text formats ignore print layout.',
      'Select sections and use the arrows to change their order.',
      'Save these settings for this book.',
      'Planning material is excluded unless selected.',
    ]);
    assert.deepEqual(shown.rows, ['▸ Part One↑↓', ' Opening↑↓', ' Second↑↓', '▸ Part Two↑↓', ' Closing↑↓']);
    assert.deepEqual(shown.boxes, ['f1:true', 's1:true', 's2:true', 'f2:true', 's3:true']);
    assert.deepEqual(shown.toggle, ['▸ false Expand Part One export-section-children-1', '▸ false Expand Part Two export-section-children-4']);
    assert.deepEqual(shown.move, ['Move up|Move up: Part One', 'Move down|Move down: Part One']);
    assert.deepEqual(shown.footer, ['Cancel', 'Export book']);
    assert.equal(shown.status, '');

    await app.page.click('.export-section-toggle[aria-controls]');
    assert.deepEqual(await app.page.evaluate(() => {
      const t = document.querySelector('.export-section-toggle[aria-controls]');
      return [t.textContent, t.getAttribute('aria-expanded'), t.getAttribute('aria-label'), document.getElementById(t.getAttribute('aria-controls')).hidden];
    }), ['▾', 'true', 'Collapse Part One', false]);
    // The navigation marks the card it went to, while the body scrolls to it
    // and once the scroll has ended (read at every frame until the body has
    // stood still for ten of them).
    await app.page.evaluate(() => {
      const body = document.querySelector('dialog.export-dialog .export-body');
      const marks = window.__exportNavMarks = new Set();
      let last = NaN;
      let still = 0;
      const read = () => {
        marks.add(Array.from(document.querySelectorAll('.export-nav [aria-current]'), (b) => b.textContent).join());
        still = body.scrollTop === last ? still + 1 : 0;
        last = body.scrollTop;
        if (still < 10) requestAnimationFrame(read);
        else window.__exportNavSettled = true;
      };
      window.__exportNavSettled = false;
      document.querySelector('.export-nav').addEventListener('click', () => requestAnimationFrame(read), { once: true });
    });
    await app.page.click('.export-nav >> text=Presets');
    await waitFor('the export dialog\'s body to stop scrolling', () => app.page.evaluate(() => window.__exportNavSettled));
    assert.deepEqual(await app.page.evaluate(() => [...window.__exportNavMarks]), ['Presets']);
    assert.deepEqual(await app.page.evaluate(() => Array.from(document.querySelectorAll('.export-nav [aria-current]'), (b) => b.textContent)), ['Presets']);
    // The author's own scrolling hands the mark back to the scroll-spy.
    await app.page.hover('dialog.export-dialog .export-body');
    await app.page.mouse.wheel(0, -100000);
    await waitFor('the scroll-spy to mark the first card', () => app.page.evaluate(() => Array.from(document.querySelectorAll('.export-nav [aria-current]'), (b) => b.textContent).join() === 'Output format'));
  } finally {
    await app.stop();
  }
});

test('sections: unchecking a folder unchecks its children, moving changes the exported order', async () => {
  const app = await openDialog();
  try {
    await app.page.click('.export-section-toggle[aria-controls]');
    await app.page.uncheck('.export-sections input[value="f1"]');
    assert.deepEqual(await app.page.$$eval('.export-sections input', (bs) => bs.map((b) => b.checked)), [false, false, false, true, true]);
    // A document checked inside an unchecked folder keeps the folder as structure.
    await app.page.check('.export-sections input[value="s2"]');
    // Part Two moves before Part One; Second moves before Opening (checked or not).
    await app.page.click('[aria-label="Move up: Part Two"]');
    await app.page.click('[aria-label="Move up: Second"]');
    assert.equal(await app.page.evaluate(() => document.activeElement.getAttribute('aria-label')), 'Move up: Second');
    await exportNow(app.page);
    await waitUntil(() => dialogGone(app.page), SLOW);
    assert.equal(readFileSync(join(app.folder, 'Draft.txt'), 'utf8'), 'Part Two\n\nClosing\n\nThe end.\n\nSecond\n\nSecond text.\n');
  } finally {
    await app.stop();
  }
});

test('an export is confirmed when the format loses something, refused for OPML and Final Draft with planning material, written once', async () => {
  const app = await openDialog();
  try {
    app.confirmAnswer = false;
    await exportNow(app.page);
    await waitStatus(app.page, 'Export cancelled.');
    assert.deepEqual(app.confirms, ['This export may change or omit: formatting-or-links-omitted. Continue?']);
    assert.deepEqual((await pickerLog(app)).requests, []);

    app.confirmAnswer = true;
    await app.page.selectOption('select[name="format"]', 'fdx');
    await app.page.check('input[name="synopsis"]');
    await exportNow(app.page);
    await waitStatus(app.page, 'This format cannot include synopsis or notes. Turn those options off or choose CSV.');
    assert.equal(app.confirms[1], 'This export may change or omit: formatting-or-links-omitted, screenplay-elements-mapped-to-action. Continue?');
    assert.deepEqual((await pickerLog(app)).requests, []);

    // RTF asks about a page colour it cannot carry; DOCX is written.
    await app.page.uncheck('input[name="synopsis"]');
    await app.page.selectOption('select[name="format"]', 'rtf');
    await app.page.fill('input[name="pageColor"]', '#000080');
    app.confirmAnswer = false;
    await exportNow(app.page);
    await waitStatus(app.page, 'Export cancelled.');
    assert.equal(app.confirms[2], 'This export may change or omit: rtf-page-color-unsupported. Continue?');
    app.confirmAnswer = true;
    await app.page.selectOption('select[name="format"]', 'docx');
    await exportNow(app.page);
    // The document writers load with their fonts first: this may take a while.
    await waitExportEnd(app.page, /^(Export cancelled\.|Exporting )/);
    assert.ok(await dialogGone(app.page), await status(app.page));
    assert.equal(readFileSync(join(app.folder, 'Draft.docx')).subarray(0, 2).toString(), 'PK');
    await app.page.click('#compile-export-button');
    await app.page.waitForSelector('dialog.export-dialog[open]');

    // MultiMarkdown is sent as "md"; a cancelled save keeps the dialog open.
    await picker(app, { answer: 'cancel' });
    await app.page.selectOption('select[name="format"]', 'multimarkdown');
    await exportNow(app.page);
    await waitStatus(app.page, 'Export cancelled.');
    assert.deepEqual((await pickerLog(app)).requests.at(-1), { name: 'Draft.md', extension: 'md' });
    assert.equal(await dialogGone(app.page), false);

    // A double press exports once; success closes the dialog and the file holds the bytes.
    await picker(app, { answer: 'choose', folder: app.folder });
    await app.page.selectOption('select[name="format"]', 'csv');
    await app.page.dblclick('.export-footer >> text=Export book');
    await waitUntil(() => dialogGone(app.page), SLOW);
    assert.equal((await pickerLog(app)).requests.length, 3);
    assert.deepEqual(readdirSync(app.folder).sort(), ['Draft.csv', 'Draft.docx']);
    assert.match(readFileSync(join(app.folder, 'Draft.csv'), 'utf8'), /^"id","parent_id",.*\r\n"f1","","0","folder","Part One","","false","",""\r\n/);
  } finally {
    await app.stop();
  }
});

test('the Markdown conversion loads when the dialog opens; a failed load is tried again by the export, whose own failure shows', async () => {
  // Loads of the Markdown module in order (their query), how many of
  // them fail, and a gate that holds the first load's failure.
  const loads = [];
  let failing = 0;
  let gate = null;
  const watchLoads = (app) => app.page.route((url) => url.pathname === '/export/markdown.bundle.mjs', async (route) => {
    loads.push(new URL(route.request().url()).search);
    if (loads.length === 1 && gate) await gate;
    if (failing > 0) {
      failing -= 1;
      return route.abort();
    }
    return route.continue();
  });
  const markdown = async (app) => {
    await app.page.selectOption('select[name="format"]', 'md');
    await exportNow(app.page);
  };

  // The dialog's own load fails while the export waits for it: the export
  // loads again and writes its file.
  failing = 1;
  let release;
  gate = new Promise((resolve) => { release = resolve; });
  let app = await openDialog(ITEMS, undefined, watchLoads);
  try {
    await waitUntil(() => loads.length === 1, SLOW);
    await markdown(app);
    release();
    await waitExportEnd(app.page, /^(|Exporting .*)$/);
    assert.ok(await dialogGone(app.page), await status(app.page));
    assert.deepEqual(loads, ['', '?attempt=2']);
    assert.deepEqual(readdirSync(app.folder), ['Draft.md']);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.stop();
  }

  // Every load fails: the export loads once more, says why, keeps the dialog
  // and calls no host.
  loads.length = 0;
  failing = Infinity;
  gate = null;
  app = await openDialog(ITEMS, undefined, watchLoads);
  try {
    await waitUntil(() => loads.length === 1, SLOW);
    await markdown(app);
    await waitUntil(async () => !/^(|Exporting .*)$/.test(await status(app.page)), SLOW);
    assert.match(await status(app.page), /markdown\.bundle\.mjs/);
    assert.equal(await dialogGone(app.page), false);
    assert.deepEqual(loads, ['', '?attempt=2']);
    assert.deepEqual((await pickerLog(app)).requests, []);
    // The next export tries once more.
    await exportNow(app.page);
    await waitUntil(() => loads.length === 3, SLOW);
    assert.equal(loads[2], '?attempt=3');
  } finally {
    await app.stop();
  }
});

// Holds the document writers' load in the dialog's worker until released;
// counts the loads and fails those asked to.
function holdWriters() {
  const held = { loads: 0, failing: 0 };
  const gate = new Promise((resolve) => { held.open = resolve; });
  // A load whose worker was ended meanwhile has no one to answer.
  held.watch = (app) => app.page.route((url) => url.pathname === '/export/document-formats.bundle.mjs', async (route) => {
    held.loads += 1;
    await gate;
    if (held.failing > 0) {
      held.failing -= 1;
      return route.abort().catch(() => {});
    }
    return route.continue().catch(() => {});
  });
  return held;
}

// Every text the status line shows from now on, in order.
const recordStatuses = (page) => page.evaluate(() => {
  window.__statuses = [];
  const line = document.querySelector('.export-status');
  new MutationObserver(() => window.__statuses.push(line.textContent)).observe(line, { childList: true, characterData: true, subtree: true });
});

test('a document export says how far it got, Cancel stops it and keeps the dialog, and the writers that failed to load are loaded again', async () => {
  const writers = holdWriters();
  const app = await openDialog(ITEMS, undefined, writers.watch);
  try {
    const button = '.export-footer [data-action="export"]';
    await app.page.selectOption('select[name="format"]', 'pdf');
    await exportNow(app.page);
    // The writers are still loading in the worker: the export waits for them,
    // drawn as waiting, and the page answers meanwhile.
    await waitStatus(app.page, 'Exporting PDF… writing the file');
    assert.deepEqual(await app.page.$eval(button, (b) => [b.disabled, getComputedStyle(b).opacity, getComputedStyle(b).cursor]), [true, '0.6', 'progress']);
    await app.page.click('.export-footer >> text=Cancel');
    await waitStatus(app.page, 'Export cancelled.');
    assert.equal(await dialogGone(app.page), false);
    assert.equal(await app.page.$eval(button, (b) => b.disabled), false);

    // While the writers cannot load, the export says so and asks no host.
    writers.failing = Infinity;
    writers.open();
    await exportNow(app.page);
    await waitUntil(async () => (await status(app.page)).startsWith('Could not'), SLOW);
    assert.match(await status(app.page), /^Could not load the document writers: /);
    assert.deepEqual((await pickerLog(app)).requests, []);
    const loads = writers.loads;
    writers.failing = 0;

    // The next export loads them again and writes the file, saying each stage.
    await recordStatuses(app.page);
    await exportNow(app.page);
    await waitUntil(() => dialogGone(app.page), { timeout: 90000 });
    assert.ok(writers.loads > loads);
    assert.equal(readFileSync(join(app.folder, 'Draft.pdf')).subarray(0, 5).toString(), '%PDF-');
    const statuses = await app.page.evaluate(() => window.__statuses);
    // How far the reading got shows only when it takes more than one slice.
    const stages = [...new Set(statuses.map((text) => text.replace(/\(\d+ %\)$/, '(N %)')))]
      .filter((stage) => stage !== 'Exporting PDF… reading sections (N %)');
    assert.deepEqual(stages, [
      'Exporting PDF… reading sections', 'Exporting PDF… writing the file', 'Exporting PDF… laying out pages',
      'Exporting PDF… drawing pages (N %)', 'Exporting PDF… encoding the file', 'Exporting PDF… saving',
    ]);
    assert.ok(statuses.includes('Exporting PDF… drawing pages (100 %)'));
    assert.deepEqual(app.errors, []);
  } finally {
    writers.open();
    await app.stop();
  }
});

test('Cancel while the worker writes a long PDF ends the worker; the next export writes the file', async () => {
  const paragraph = `<p>${'Many words in a long chapter, '.repeat(40)}</p>`;
  const long = itemsWithRoots([{ id: 'f1', type: 'folder', title: 'Long', expanded: true, content: '', children: [
    scene('s1', 'Chapter', paragraph.repeat(150)),
  ] }]);
  let workers = 0;
  const app = await openDialog(long, undefined, (app) => app.page.route((url) => url.pathname === '/export/export-worker.mjs', (route) => {
    workers += 1;
    return route.continue();
  }));
  try {
    await app.page.selectOption('select[name="format"]', 'pdf');
    await exportNow(app.page);
    await waitUntil(async () => /^Exporting PDF… (laying out|drawing) pages/.test(await status(app.page)), { timeout: 90000 });
    const started = workers;
    await app.page.click('.export-footer >> text=Cancel');
    await waitStatus(app.page, 'Export cancelled.');
    // The ended worker's place is taken by a new one.
    await waitUntil(() => workers > started, SLOW);
    assert.deepEqual((await pickerLog(app)).requests, []);
    await exportNow(app.page);
    await waitUntil(() => dialogGone(app.page), { timeout: 120000 });
    assert.equal(readFileSync(join(app.folder, 'Draft.pdf')).subarray(0, 5).toString(), '%PDF-');
  } finally {
    await app.stop();
  }
});

test('closing the dialog while it exports stops the export: the host is never asked to save it', async () => {
  const writers = holdWriters();
  const app = await openDialog(ITEMS, undefined, writers.watch);
  try {
    for (const close of ['.export-close', 'Escape']) {
      await app.page.selectOption('select[name="format"]', 'docx');
      await exportNow(app.page);
      await waitStatus(app.page, 'Exporting Word DOCX… writing the file');
      if (close === 'Escape') await app.page.keyboard.press('Escape');
      else await app.page.click(close);
      await waitUntil(() => dialogGone(app.page), SLOW);
      await app.page.click('#compile-export-button');
      await app.page.waitForSelector('dialog.export-dialog[open]');
    }
    writers.open();
    await app.page.selectOption('select[name="format"]', 'epub');
    await exportNow(app.page);
    await waitUntil(() => dialogGone(app.page), { timeout: 90000 });
    // Only the last export reached the host.
    assert.deepEqual((await pickerLog(app)).requests, [{ name: 'Draft.epub', extension: 'epub' }]);
    assert.deepEqual(readdirSync(app.folder), ['Draft.epub']);
  } finally {
    writers.open();
    await app.stop();
  }
});

test('an empty book exports nothing; Cancel, × and Escape always close', async () => {
  const app = await openDialog(itemsWithRoots([]));
  try {
    assert.equal(await app.page.locator('.export-sections input').count(), 0);
    await exportNow(app.page);
    await waitStatus(app.page, 'Select at least one section');
    // An invalid margin does not hold Cancel, the close button or Escape.
    for (const close of ['.export-footer >> text=Cancel', '.export-close', 'Escape']) {
      if (await dialogGone(app.page)) {
        await app.page.click('#compile-export-button');
        await app.page.waitForSelector('dialog.export-dialog[open]');
      }
      await app.page.fill('input[name="marginTop"]', '');
      if (close === 'Escape') await app.page.keyboard.press('Escape');
      else await app.page.click(close);
      await waitUntil(() => dialogGone(app.page), SLOW);
    }
  } finally {
    await app.stop();
  }
});

test('Enter in a field never closes the dialog or loses a choice; an invalid margin says so and keeps the focus', async () => {
  const app = await openDialog();
  try {
    await app.page.selectOption('select[name="format"]', 'md');
    await app.page.uncheck('.export-sections input[value="f2"]');
    const isOpen = async () => !(await dialogGone(app.page));
    const focused = () => app.page.evaluate(() => document.activeElement?.getAttribute('name'));
    const cases = [
      { name: 'a valid margin', field: 'marginTop', value: '10', status: '' },
      { name: 'an empty margin', field: 'marginRight', value: '', status: 'Right margin: enter a number of points, 0 or more.' },
      { name: 'a negative margin', field: 'marginBottom', value: '-5', status: 'Bottom margin: enter a number of points, 0 or more.' },
      { name: 'a check box', field: 'synopsis' },
      { name: 'a radio', field: 'orientation' },
      { name: 'a section check box', selector: '.export-sections input[value="f1"]' },
    ];
    for (const { name, field, value, status: expected, selector = `input[name="${field}"]` } of cases) {
      const input = app.page.locator(selector).first();
      if (value !== undefined) await input.fill(value);
      await input.focus();
      await app.page.keyboard.press('Enter');
      await holdsFor(`the dialog staying open after Enter in ${name}`, isOpen, 200);
      if (expected !== undefined) assert.equal(await status(app.page), expected, name);
      if (expected) assert.equal(await focused(), field, name);
      if (value === '' || value === '-5') await input.fill('72');
    }
    const choices = await app.page.evaluate(() => {
      const form = document.querySelector('.export-form');
      return {
        format: form.elements.namedItem('format').value,
        marginTop: form.elements.namedItem('marginTop').value,
        checked: [...form.querySelectorAll('.export-sections input:checked')].map((box) => box.value),
      };
    });
    assert.deepEqual(choices, { format: 'md', marginTop: '10', checked: ['f1', 's1', 's2'] });
    // Cancel still closes.
    await app.page.click('.export-footer >> text=Cancel');
    await waitUntil(() => dialogGone(app.page), SLOW);
  } finally {
    await app.stop();
  }
});

// The nodes of a Markdown file that the author never wrote: raw HTML and links.
function markupIn(markdown) {
  const found = [];
  const walker = new Parser().parse(markdown).walker();
  for (let event = walker.next(); event; event = walker.next()) {
    const { node, entering } = event;
    if (entering && ['html_inline', 'html_block', 'link', 'image'].includes(node.type)) found.push(node.type);
  }
  return found;
}

test('an export holds what the editor shows: a stored link, image or frame stays out; planning text stays text', async () => {
  const app = await openDialog();
  try {
    // Content as a synced or older book may hold it, which the editor shows as its text.
    await app.page.evaluate(() => {
      const scene = manuscriptData.items[1].children[0];
      scene.content = '<p><a href="https://phish.example/login">Log in</a> here<img src="https://phish.example/x.png"></p>';
      scene.synopsis = '<iframe srcdoc="<script>alert(1)</script>"></iframe> & *not bold*';
      scene.notes = 'Line one\nLine two';
    });
    await app.page.check('input[name="synopsis"]');
    await app.page.check('input[name="notes"]');
    await app.page.selectOption('select[name="format"]', 'md');
    await exportNow(app.page);
    await waitUntil(() => dialogGone(app.page), SLOW);
    const markdown = readFileSync(join(app.folder, 'Draft.md'), 'utf8');
    assert.deepEqual(markupIn(markdown), []);
    assert.doesNotMatch(markdown, /phish/);
    assert.match(markdown, /\n\nLog in here\n\n\\<iframe srcdoc="\\<script\\>alert\(1\)\\</);
    assert.match(markdown, /\n\nLine one {2}\nLine two\n/);

    await app.page.click('#compile-export-button');
    await app.page.waitForSelector('dialog.export-dialog[open]');
    await app.page.selectOption('select[name="format"]', 'docx');
    await exportNow(app.page);
    await waitUntil(() => dialogGone(app.page), { timeout: 90000 });
    const script = 'import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nprint("".join(z.read(n).decode("utf-8", "replace") for n in z.namelist()))';
    const docx = execFileSync('python3', ['-c', script, join(app.folder, 'Draft.docx')], { encoding: 'utf8' });
    assert.match(docx, /Log in/);
    assert.doesNotMatch(docx, /phish|<w:hyperlink/);
    assert.deepEqual(app.confirms, []);
  } finally {
    await app.stop();
  }
});

test('presets: saved once per name, applied, refused for other versions, kept when the book cannot be saved', async () => {
  const items = ITEMS;
  const app = await openDialog(items);
  try {
    // Enter in the name saves the preset (and does not close the dialog).
    await app.page.selectOption('select[name="format"]', 'md');
    await app.page.fill('input[name="marginLeft"]', '36');
    await app.page.fill('input[name="presetName"]', '  Manuscript ');
    await app.page.press('input[name="presetName"]', 'Enter');
    await waitStatus(app.page, 'Preset saved.');
    await app.page.selectOption('select[name="format"]', 'csv');
    await app.page.click('text=Save preset');
    assert.deepEqual(await app.page.$$eval('select[name="preset"] option', (os) => os.map((o) => o.text)), ['Choose a preset', 'Manuscript']);
    const stored = await waitUntil(async () => {
      const books = await app.page.evaluate(() => zeltoBridge.invoke('load_books', { passphrase: null }));
      const presets = JSON.parse(books[0]).book.exportPresets;
      return presets && presets[0].settings.format === 'csv' ? presets : null;
    });
    assert.deepEqual(stored, [{ version: 1, name: 'Manuscript', settings: {
      format: 'csv', paper: 'a4', orientation: 'portrait', marginTop: '72', marginRight: '72', marginBottom: '72',
      marginLeft: '36', textColor: '#000000', pageColor: '#ffffff' } }]);
    assert.ok(await storedManuscript(app.page));

    // Presets written by another version, a single margin, unknown values.
    await app.page.evaluate(() => {
      findOpenBook().exportPresets = [
        { version: 2, name: 'Future', settings: { format: 'md' } },
        { version: 1, name: 'Even', settings: { margin: 18, paper: 'tabloid', format: 'html', pageColor: 'red', orientation: 'landscape', extra: 1 }, note: 'kept' },
      ];
    });
    await app.page.click('.export-close');
    await app.page.click('#compile-export-button');
    await app.page.waitForSelector('dialog.export-dialog[open]');
    await app.page.selectOption('select[name="preset"]', { label: 'Future' });
    assert.equal(await app.page.inputValue('select[name="format"]'), 'txt');
    await app.page.selectOption('select[name="preset"]', { label: 'Even' });
    assert.deepEqual(await app.page.evaluate(() => {
      const f = document.querySelector('.export-form');
      return ['format', 'paper', 'pageColor', 'marginTop', 'marginRight', 'marginBottom', 'marginLeft', 'presetName'].map((n) => f.elements.namedItem(n).value)
        .concat(f.querySelector('input[name="orientation"]:checked').value);
    }), ['txt', 'a4', '#ffffff', '18', '18', '18', '18', 'Even', 'landscape']);
    await app.page.fill('input[name="presetName"]', 'Future');
    await app.page.click('text=Save preset');
    await waitStatus(app.page, 'A preset with that name uses an unsupported version. Choose another name.');
    await app.page.fill('input[name="presetName"]', '   ');
    await app.page.click('text=Save preset');
    await waitStatus(app.page, 'Enter a preset name.');

    // Replacing keeps the preset's other members; a failed save keeps the old list.
    await app.page.fill('input[name="presetName"]', 'Even');
    await app.page.click('text=Save preset');
    await waitStatus(app.page, 'Preset saved.');
    const even = await app.page.evaluate(() => findOpenBook().exportPresets.find((p) => p.name === 'Even'));
    assert.equal(even.note, 'kept');
    assert.equal(even.settings.extra, 1);
    assert.equal(even.settings.margin, 18);
    await app.page.evaluate(() => {
      window.__failingSaves = ['book-1'];
    });
    await app.page.fill('input[name="presetName"]', 'Another');
    await app.page.click('text=Save preset');
    await waitStatus(app.page, 'Could not save preset.');
    assert.deepEqual(await app.page.evaluate(() => findOpenBook().exportPresets.map((p) => p.name)), ['Future', 'Even']);
    assert.deepEqual(await app.page.$$eval('select[name="preset"] option', (os) => os.map((o) => o.text)), ['Choose a preset', 'Future', 'Even']);
  } finally {
    await app.stop();
  }
});
