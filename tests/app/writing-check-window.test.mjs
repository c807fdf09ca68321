// The writing check and the suggestion list in the shipping program's own web
// engine, served from the program's own scheme with no network: the checker
// loads in its worker after start-up, a check underlines a misspelt word,
// and "@" offers the book's characters.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { inspectProgram } from './webview-remote.mjs';

// Runs in the page: a book with one document and one character, then a
// check and an "@" typed at the end of the document.
async function checkAndMention() {
  const started = performance.now();
  while (!window.harperGrammarReady) {
    if (performance.now() - started > 60000) throw new Error('the checker never started');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  await window.harperGrammarReady;
  const items = [
    { id: 'f-1', type: 'folder', title: 'Part', expanded: true, children: [
      { id: 's-1', type: 'scene', title: 'One', content: '<p>\u{1F600} I will go <b>there</b> tomorow.</p><p>It ended with teh</p>' }] },
    { id: 'f-root-character-1', type: 'folder', rootSection: 'character', title: 'Characters', expanded: true, children: [
      { id: 'r-1', type: 'reference', referenceType: 'character', title: 'Emma', content: '' }] },
  ];
  restoreBookLibraryState({ books: [{ id: 'book-1', title: 'Window', modifiedAt: 1, manuscript: { title: 'Window', items } }], activeBookId: 'book-1' });
  switchMainView('editor');
  selectItem('s-1');
  await checkWritingWithHarper();
  const marks = [...document.querySelectorAll('#primary-editor [data-writing-check]')].map((mark) => [mark.textContent, mark.dataset.writingCheck]);
  const clean = getCleanEditorHtml(document.getElementById('primary-editor'));

  const editor = document.getElementById('primary-editor');
  editor.focus();
  getSelection().selectAllChildren(editor);
  getSelection().collapseToEnd();
  document.execCommand('insertText', false, ' @E');
  const overlay = document.getElementById('character-mention-overlay');
  const options = [...overlay.querySelectorAll('[role="option"]')].map((option) => option.textContent);
  const open = getComputedStyle(overlay).display !== 'none';
  return { marks, clean, options, open };
}

test('in the real window the shipped checker marks a misspelling and "@" offers a character', { timeout: 180000 }, async () => {
  const program = await inspectProgram();
  try {
    const result = await program.run(checkAndMention, null, 120000);
    assert.ok(result.marks.some(([text, kind]) => text === 'tomorow' && kind === 'spelling'), JSON.stringify(result.marks));
    assert.ok(result.marks.some(([text]) => text === 'teh'), JSON.stringify(result.marks));
    assert.equal(result.clean, '<p>\u{1F600} I will go <b>there</b> tomorow.</p><p>It ended with teh</p>');
    assert.deepEqual([result.open, result.options], [true, ['Emma']]);
  } finally {
    await program.stop();
  }
});
