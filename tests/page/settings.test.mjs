// The settings view, the macro form and the reset to the sample manuscript,
// with every change checked in the stored record.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { startApp, closeBrowser, waitUntil } from './harness.mjs';
import { DRIVE_OFF, RECORDING_SAVE_BOOK, waitForStartup, book, record, seedAndRestart } from './page-helpers.mjs';

after(closeBrowser);

const storedRecord = async (page, id) => {
  const texts = await page.evaluate(() => zeltoBridge.invoke('load_books', { passphrase: null }));
  return texts.map((text) => JSON.parse(text)).find((entry) => entry.book.id === id);
};

const settingsState = (page) => page.evaluate(() => ({
  activeView,
  shownViews: ['view-home', 'view-settings', 'view-editor', 'view-corkboard'].filter((id) => !document.getElementById(id).classList.contains('hidden')),
  body: ['home-page', 'settings-page'].filter((name) => document.body.classList.contains(name)),
  tabs: ['appearance', 'sync', 'macros'].filter((name) => document.getElementById(`settings-${name}-tab`).getAttribute('aria-selected') === 'true'),
  panels: ['appearance', 'sync', 'macros'].filter((name) => !document.getElementById(`settings-${name}-panel`).classList.contains('hidden')),
}));

async function openWithBook(stubs = {}) {
  const app = await startApp({ stubs: { ...DRIVE_OFF, ...stubs } });
  await waitForStartup(app.page);
  await seedAndRestart(app, [['book-1', record(book('book-1', { title: 'Macro book', modifiedAt: 5 }), { macros: [{ abbreviation: 'zeta', text: 'Z' }, { abbreviation: 'alpha', text: 'A' }] })]]);
  return app;
}

test('the settings return to the view they were opened from and remember the tab', async () => {
  const app = await openWithBook();
  try {
    const page = app.page;
    await page.evaluate(() => openSettings());
    const first = await settingsState(page);
    assert.deepEqual(first, { activeView: 'home', shownViews: ['view-settings'], body: ['settings-page'], tabs: ['appearance'], panels: ['appearance'] });
    await page.click('#settings-macros-tab');
    await page.getByRole('button', { name: 'Close settings' }).click();
    assert.deepEqual((await settingsState(page)).shownViews, ['view-home']);

    const cases = [
      ['home', ['view-home'], ['home-page']],
      ['editor', ['view-editor'], []],
      ['corkboard', ['view-corkboard'], []],
    ];
    for (const [view, shownViews, body] of cases) {
      await page.evaluate((mode) => (mode === 'home' ? goHome() : switchMainView(mode)), view);
      await page.evaluate(() => openSettings());
      const opened = await settingsState(page);
      assert.deepEqual([opened.tabs, opened.panels, opened.activeView], [['macros'], ['macros'], view], view);
      await page.evaluate(() => closeSettings());
      const closed = await settingsState(page);
      assert.deepEqual([closed.activeView, closed.shownViews, closed.body], [view, shownViews, body], view);
    }
    // An unknown category shows the Appearance tab.
    await page.evaluate(() => { openSettings(); setSettingsCategory('fonts'); });
    assert.deepEqual((await settingsState(page)).panels, ['appearance']);
  } finally {
    await app.stop();
  }
});

test('a theme chosen in the settings is applied and stored in the open book', async () => {
  const app = await openWithBook();
  try {
    const page = app.page;
    await page.evaluate(() => openSettings());
    const options = await page.evaluate(() => [...document.querySelectorAll('#theme-select option')].map((o) => [o.value, o.textContent]));
    assert.deepEqual(options.map(([value]) => value), ['default-light', 'default-dark', 'warm-light', 'midnight-dark', 'forest-light', 'spruce-dark', 'parchment-light', 'obsidian-dark']);
    assert.equal(options[7][1], 'Obsidian & Neon Slate — Dark');
    await page.click('#settings-appearance-panel .custom-select-trigger');
    await page.click('.custom-select-overlay button:has-text("Deep Spruce — Dark")');
    assert.equal(await page.evaluate(() => getCurrentTheme()), 'spruce-dark');
    await waitUntil(async () => (await storedRecord(page, 'book-1')).settings.theme === 'spruce-dark');
  } finally {
    await app.stop();
  }
});

// The settings live in the book records: a change made with no book open is
// stored by the next book that opens, even when that book is only read.
test('a theme and a macro chosen with no book open are kept through opening another book, closing and a restart', async () => {
  const app = await startApp({ stubs: { ...DRIVE_OFF, save_book: RECORDING_SAVE_BOOK } });
  try {
    await seedAndRestart(app, [
      ['book-1', record(book('book-1', { title: 'Deleted', modifiedAt: 9 }), { theme: 'default-light', macros: [] })],
      ['book-2', record(book('book-2', { title: 'Other', modifiedAt: 5 }), { theme: 'default-light', macros: [] })]]);
    let page = app.page;
    await page.evaluate(async () => { deleteBookFromLibrary('book-1'); await confirmDeleteItem(); });
    await waitUntil(() => page.evaluate(() => activeBookId === null && books.length === 1));
    await page.evaluate(() => { openSettings(); setTheme('midnight-dark'); setSettingsCategory('macros'); });
    await page.fill('#macro-abbreviation-input', 'sig');
    await page.fill('#macro-text-input', 'Kept');
    await page.click('#macro-submit-button');
    assert.equal(await page.evaluate(() => document.getElementById('macro-settings-message').textContent), '/sig added.');
    await page.evaluate(() => { closeSettings(); return openBook('book-2'); });
    assert.equal(await app.requestClose(), true);
    await waitUntil(() => app.closedByHost());

    await app.restart();
    await waitForStartup(app.page);
    page = app.page;
    const stored = (await storedRecord(page, 'book-2')).settings;
    assert.deepEqual([stored.theme, stored.macros], ['midnight-dark', [{ abbreviation: 'sig', text: 'Kept' }]]);
    assert.deepEqual(await page.evaluate(() => [getCurrentTheme(), textMacros.map((m) => m.abbreviation)]), ['midnight-dark', ['sig']]);
  } finally {
    await app.stop();
  }
});

test('the macro form validates, sorts, edits and deletes, and the stored list follows', async () => {
  const app = await openWithBook({ save_book: RECORDING_SAVE_BOOK });
  try {
    const page = app.page;
    await page.evaluate(() => { openSettings(); setSettingsCategory('macros'); });
    const listed = () => page.evaluate(() => [...document.querySelectorAll('#macro-settings-list .macro-abbreviation')].map((el) => el.textContent));
    const message = () => page.evaluate(() => document.getElementById('macro-settings-message').textContent);
    const form = () => page.evaluate(() => ({
      abbreviation: document.getElementById('macro-abbreviation-input').value,
      text: document.getElementById('macro-text-input').value,
      button: document.getElementById('macro-submit-button').textContent,
      cancel: !document.getElementById('macro-cancel-edit-button').classList.contains('hidden'),
      editing: editingTextMacroIndex,
    }));
    const submit = async (abbreviation, text) => {
      await page.fill('#macro-abbreviation-input', abbreviation);
      await page.fill('#macro-text-input', text);
      await page.click('#macro-submit-button');
    };
    // The stored order stays until the next add.
    assert.deepEqual(await listed(), ['/zeta', '/alpha']);

    const savesBefore = await page.evaluate(() => (window.__saves ?? []).length);
    const rejected = [
      ['a b', 'x', 'Use letters, numbers, hyphens, or underscores in the abbreviation.'],
      ['sig.', 'x', 'Use letters, numbers, hyphens, or underscores in the abbreviation.'],
      ['/', 'x', 'Use letters, numbers, hyphens, or underscores in the abbreviation.'],
      ['ok', '   ', 'Enter the text this macro should insert.'],
      ['/zeta', 'again', '/zeta already exists.'],
    ];
    for (const [abbreviation, text, expected] of rejected) {
      await submit(abbreviation, text);
      assert.equal(await message(), expected, abbreviation);
      assert.equal((await form()).abbreviation, abbreviation, 'the fields keep their values');
    }
    assert.equal(await page.evaluate(() => (window.__saves ?? []).length), savesBefore);

    await submit('/sig', '  Best,\nAnn  ');
    assert.equal(await message(), '/sig added.');
    assert.deepEqual(await form(), { abbreviation: '', text: '', button: 'Add macro', cancel: false, editing: null });
    assert.equal(await page.evaluate(() => document.activeElement.id), 'macro-abbreviation-input');
    await submit('Sig', 'Capital');
    await submit('émile', 'Letters');
    const sorted = await page.evaluate(() => ['alpha', 'émile', 'sig', 'Sig', 'zeta'].sort((a, b) => a.localeCompare(b)).map((a) => `/${a}`));
    assert.deepEqual(await listed(), sorted);

    // Editing keeps its own abbreviation without counting it as a duplicate.
    const indexOf = (abbreviation) => page.evaluate((a) => textMacros.findIndex((m) => m.abbreviation === a), abbreviation);
    await page.getByRole('button', { name: 'Edit /sig macro', exact: true }).click();
    assert.deepEqual(await form(), { abbreviation: 'sig', text: 'Best,\nAnn', button: 'Save changes', cancel: true, editing: await indexOf('sig') });
    await page.fill('#macro-text-input', 'Kind regards');
    await page.click('#macro-submit-button');
    assert.equal(await message(), '/sig updated.');

    // Deleting a macro listed before the one being edited keeps the edit on it.
    await page.getByRole('button', { name: 'Edit /zeta macro', exact: true }).click();
    await page.getByRole('button', { name: 'Delete /alpha macro', exact: true }).click();
    assert.equal(await message(), '/alpha deleted.');
    assert.equal((await form()).editing, await indexOf('zeta'));
    // Deleting the macro being edited returns the form to adding.
    await page.getByRole('button', { name: 'Delete /zeta macro', exact: true }).click();
    assert.deepEqual(await form(), { abbreviation: '', text: '', button: 'Add macro', cancel: false, editing: null });
    // Cancel leaves an edit without a change and clears the message.
    await page.getByRole('button', { name: 'Edit /Sig macro', exact: true }).click();
    await page.click('#macro-cancel-edit-button');
    assert.deepEqual([(await form()).editing, await message()], [null, '']);

    const expected = await page.evaluate(() => JSON.parse(JSON.stringify(textMacros)));
    assert.deepEqual(expected.map((m) => m.abbreviation).sort(), ['Sig', 'sig', 'émile'].sort());
    assert.equal(expected.find((m) => m.abbreviation === 'sig').text, 'Kind regards');
    await waitUntil(async () => JSON.stringify((await storedRecord(page, 'book-1')).settings.macros) === JSON.stringify(expected));
  } finally {
    await app.stop();
  }
});

test('a macro holding markup is listed as text with nothing run', async () => {
  const app = await openWithBook();
  try {
    const page = app.page;
    const hostile = '<img src=x onerror="window.__pwned=1">';
    await page.evaluate(() => { openSettings(); setSettingsCategory('macros'); });
    await page.fill('#macro-abbreviation-input', 'img');
    await page.fill('#macro-text-input', hostile);
    await page.click('#macro-submit-button');
    const row = await page.evaluate(() => {
      const rows = [...document.querySelectorAll('#macro-settings-list .macro-row')];
      const found = rows.find((r) => r.querySelector('.macro-abbreviation').textContent === '/img');
      return { text: found.querySelector('.macro-text').textContent, images: document.querySelectorAll('#macro-settings-list img').length };
    });
    assert.deepEqual(row, { text: hostile, images: 0 });
    assert.equal(await page.evaluate(() => window.__pwned ?? null), null);
  } finally {
    await app.stop();
  }
});

test('the reset to the sample asks first, replaces the open book and stores it', async () => {
  const app = await openWithBook({ save_book: RECORDING_SAVE_BOOK });
  try {
    const page = app.page;
    const answers = [];
    const prompts = [];
    page.on('dialog', (dialog) => {
      prompts.push(dialog.message());
      if (answers.shift()) dialog.accept(); else dialog.dismiss();
    });
    await page.getByRole('button', { name: 'Open Macro book', exact: true }).click();
    await waitUntil(() => page.evaluate(() => activeView === 'editor'));
    const saves = () => page.evaluate(() => (window.__saves ?? []).length);
    const before = await saves();

    answers.push(false);
    await page.getByRole('button', { name: 'Reset Sample Data' }).click();
    // The question names the book and its documents and says it cannot be undone.
    assert.deepEqual(prompts, ['Reset manuscript to sample data? \u201cMacro book\u201d and its 0 documents, characters, locations and notes'
      + ' will be replaced by the sample book \u201cThe Silent Algorithm\u201d and saved at once. This cannot be undone.']);
    assert.equal(await page.evaluate(() => manuscriptData.title), 'Macro book');
    assert.equal(await saves(), before);

    answers.push(true);
    await page.getByRole('button', { name: 'Reset Sample Data' }).click();
    const state = await page.evaluate(() => ({
      top: manuscriptData.items.map((item) => item.title),
      selected: activeItemId,
      title: document.getElementById('project-title').textContent,
      sampleUntouched: SAMPLE_MANUSCRIPT.items.length,
    }));
    assert.deepEqual(state, {
      top: ['Act I: The Discovery', 'Act II: The Descent', 'Character', 'Location', 'Notes', 'Research'],
      selected: 's-1',
      title: 'The Silent Algorithm',
      sampleUntouched: 2,
    });
    await waitUntil(async () => (await storedRecord(page, 'book-1'))?.book.title === 'The Silent Algorithm');
    const stored = await storedRecord(page, 'book-1');
    assert.deepEqual(stored.book.manuscript.items.map((item) => item.title), state.top);
    answers.push(false);
    await page.getByRole('button', { name: 'Reset Sample Data' }).click();
    const documents = await page.evaluate(() => getSceneItems().length);
    assert.ok(documents > 1);
    assert.ok(prompts[2].startsWith(`Reset manuscript to sample data? \u201cThe Silent Algorithm\u201d and its ${documents} documents,`));

    // With no book open there is nothing to reset: no question, no save.
    await page.evaluate(() => { activeBookId = null; });
    const count = await saves();
    await page.evaluate(() => resetToSampleData());
    assert.equal(prompts.length, 3);
    assert.equal(await saves(), count);
  } finally {
    await app.stop();
  }
});
