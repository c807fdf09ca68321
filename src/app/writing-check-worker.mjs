// The writing checker's worker: loads the spelling and grammar checker that
// ships with the page set (its WebAssembly binary beside it) and answers each
// request with plain records { start, end, kind, message }, spans in UTF-16
// code units of the text. Nothing is fetched from outside the program.
import { LocalLinter } from '../vendor/harper/index.js';
import { slimBinary } from '../vendor/harper/slimBinary.js';

const describe = (error) => String((error && error.message) || error || 'unknown error');

const linter = new LocalLinter({ binary: slimBinary });
const ready = linter.setup();
ready.then(
  () => self.postMessage({ type: 'ready' }),
  (error) => self.postMessage({ type: 'failed', error: describe(error) })
);

function toRecord(lint) {
  try {
    const span = lint.span();
    const record = { start: span.start, end: span.end, kind: lint.lint_kind(), message: lint.message() };
    if (typeof span.free === 'function') span.free();
    return record;
  } finally {
    lint.free();
  }
}

self.addEventListener('message', async ({ data }) => {
  const id = data && data.id;
  try {
    await ready;
    const language = data.language === 'markdown' ? 'markdown' : 'plaintext';
    const lints = await linter.lint(String(data.text ?? ''), { language });
    self.postMessage({ type: 'result', id, lints: lints.map(toRecord) });
  } catch (error) {
    self.postMessage({ type: 'result', id, error: describe(error) });
  }
});
