// The spelling and grammar checker the program ships, run in Node: its spans
// are UTF-16 offsets of the text (an emoji counts two), and the separator the
// page puts between paragraphs lets it see a paragraph's last word.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { loadScripts, evaluate, repoRoot } from './load-scripts.mjs';

const DIST = join(repoRoot, 'node_modules', 'harper.js', 'dist');
const WASM = 'harper_wasm_slim_bg.wasm';
const WASM_URL = `http://checker.invalid/${WASM}`;

// The checker fetches its binary; here it comes from the installed package.
async function loadChecker() {
  const realFetch = globalThis.fetch;
  globalThis.fetch = async (url) => (String(url) === WASM_URL
    ? new Response(readFileSync(join(DIST, WASM)), { headers: { 'content-type': 'application/wasm' } })
    : realFetch(url));
  const { LocalLinter } = await import(join(DIST, 'index.js'));
  const chunk = readdirSync(DIST).find((name) => /^BinaryModule-.*\.js$/.test(name));
  const { BinaryModuleImpl } = await import(join(DIST, chunk));
  const linter = new LocalLinter({ binary: BinaryModuleImpl.create(WASM_URL, 'slim') });
  await linter.setup();
  return linter;
}

const spans = async (linter, text) => (await linter.lint(text, { language: 'plaintext' }))
  .map((lint) => ({ start: lint.span().start, end: lint.span().end, word: text.slice(lint.span().start, lint.span().end), kind: lint.lint_kind() }));

test('the shipped checker: UTF-16 spans and words at paragraph ends', { timeout: 300000 }, async () => {
  const linter = await loadChecker();
  const emoji = '\u{1F600}\u{1F600} I saw teh cat.';
  assert.deepEqual((await spans(linter, emoji)).filter((s) => s.word === 'teh').map((s) => [s.start, s.end]), [[11, 14]]);

  const page = loadScripts(['src/app/views/writing-check.js']);
  const separator = evaluate(page, 'WRITING_CHECK_BLOCK_SEPARATOR');
  const text = ['It was late.', 'I will go tomorow', 'The end came with teh'].join(separator);
  const found = await spans(linter, text);
  const words = found.map((s) => s.word);
  assert.ok(words.includes('tomorow'), JSON.stringify(found));
  assert.ok(words.includes('teh'), JSON.stringify(found));
  assert.equal(found.find((s) => s.word === 'tomorow').kind, 'Spelling');
  // No issue is invented across the paragraph boundaries.
  assert.ok(found.every((s) => !s.word.includes('\n')), JSON.stringify(found));
});
