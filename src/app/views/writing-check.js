// The writing check: the open document's text goes to the spelling and
// grammar checker, which runs in a worker of the page's own, and the issues
// it reports are underlined in the main body with a tooltip naming each.
// The marks are highlights drawn over the body's text: they never change
// the body, so undo sees only the author's edits and stored content never
// holds a mark.
import { isPlainRecord } from '../model/model.js';
import { BLOCK_ELEMENT_NAMES } from '../model/text-content.js';
import { listen, PRIMARY_EDITOR_EDITED, PRIMARY_EDITOR_REPLACED } from '../state/page-events.js';
import { activeBookId, activeItemId, getActiveItem } from '../state/page-state.js';
import { bindControls } from '../ui/controls.js';
import { getSelectionRangeInside } from '../ui/editor-selection.js';
import { getPrimaryEditor } from '../ui/page-frame.js';

const WRITING_CHECK_WORKER_URL = './app/writing-check-worker.mjs';
// Linted text gets a separator where a block ends and at a line break, so the
// words on either side never run together.
export const WRITING_CHECK_BLOCK_SEPARATOR = '\n\n';
const WRITING_CHECK_LINE_SEPARATOR = '\n';
// A spatial-meaning error the checker does not report.
const STANDING_IN_THE_BED_PATTERN = /\bstanding\s+in the bed\b/gi;
const STANDING_IN_THE_BED_PHRASE_LENGTH = 'in the bed'.length;
const STANDING_IN_THE_BED_MESSAGE = 'Use \u201con the bed\u201d when someone is standing atop it.';

let writingCheckRunId = 0;
export let writingCheckInFlight = false;
let writingCheckMarksBeingEdited = [];

// ---- The checker ----------------------------------------------------------

// What the page reads of one reported issue, as the checker's own results
// offer it.
function createLintView(record) {
  const span = { start: Number(record.start), end: Number(record.end) };
  return {
    span: () => span,
    lint_kind: () => String(record.kind ?? ''),
    message: () => String(record.message ?? '')
  };
}

// How long the checker's worker is kept after its last answer. A worker
// that is kept costs the web process CPU time all the while, even when
// nothing is checked (a laptop's battery), so it ends after a while of rest
// and starts again with the next check.
export const WRITING_CHECKER_REST_MS = 30000;

// The checker in its worker: lint(text, options) answers the issues found,
// starting the worker when none runs; after restMs without a request the
// worker ends. A worker that stops with an error fails the requests it held,
// and the next request starts a new one.
function createWritingChecker(restMs) {
  const pending = new Map();
  let nextRequestId = 1;
  let worker = null;
  let ready = null;
  let restTimer = null;
  let users = 0;

  function endWorker(ending) {
    if (worker !== ending) return;
    ending.terminate();
    worker = null;
    ready = null;
  }

  function rest() {
    clearTimeout(restTimer);
    restTimer = users === 0 && worker ? setTimeout(() => { if (users === 0) endWorker(worker); }, restMs) : null;
  }

  function wake() {
    clearTimeout(restTimer);
    restTimer = null;
    if (ready) return ready;
    const own = new Worker(WRITING_CHECK_WORKER_URL, { type: 'module' });
    worker = own;
    ready = new Promise((resolve, reject) => {
      own.addEventListener('message', ({ data }) => {
        if (!isPlainRecord(data)) return;
        if (data.type === 'ready') resolve();
        else if (data.type === 'failed') {
          reject(new Error(String(data.error)));
          endWorker(own);
        } else if (data.type === 'result' && pending.has(data.id)) {
          const { resolve: answer, reject: fail } = pending.get(data.id);
          pending.delete(data.id);
          if (Array.isArray(data.lints)) answer(data.lints.map(createLintView));
          else fail(new Error(String(data.error)));
        }
      });
      own.addEventListener('error', (event) => {
        const error = new Error(event.message || 'The writing checker stopped.');
        reject(error);
        pending.forEach(({ reject: fail }) => fail(error));
        pending.clear();
        endWorker(own);
      });
    });
    return ready;
  }

  function ask(text, options) {
    return new Promise((resolve, reject) => {
      if (!worker) {
        reject(new Error('The writing checker stopped.'));
        return;
      }
      const id = nextRequestId;
      nextRequestId += 1;
      pending.set(id, { resolve, reject });
      worker.postMessage({ id, text: String(text ?? ''), language: options.language === 'markdown' ? 'markdown' : 'plaintext' });
    });
  }

  return {
    wake,
    rest,
    async lint(text, options = {}) {
      users += 1;
      try {
        await wake();
        return await ask(text, options);
      } finally {
        users -= 1;
        rest();
      }
    }
  };
}

// Starts the checker's worker once; window.harperGrammarReady becomes the
// promise of an object whose lint(text, options) answers the issues found.
export function startWritingChecker({ restMs = WRITING_CHECKER_REST_MS } = {}) {
  if (window.harperGrammarReady || typeof Worker !== 'function') return;
  const checker = createWritingChecker(restMs);
  let started;
  try {
    started = checker.wake();
  } catch (error) {
    console.warn('The writing checker could not start.', error);
    return;
  }
  window.harperGrammarReady = started.then(() => {
    checker.rest();
    return checker;
  });
  window.harperGrammarReady.catch((error) => console.warn('The writing checker could not load.', error));
}

// Loads the checker once the page is idle after start-up, so that it never
// competes with restoring the library.
export function scheduleWritingCheckerStart() {
  if (typeof requestIdleCallback === 'function') requestIdleCallback(() => startWritingChecker(), { timeout: 2000 });
  else setTimeout(() => startWritingChecker(), 200);
}

// ---- Text and issues ------------------------------------------------------

// The text of a body as it is linted, with the index back to its text nodes:
// nodes[i]'s text starts at starts[i] of text. A separator goes in between
// the texts on either side of a block boundary or a line break (one where
// several meet); none before the first text or after the last.
export function collectWritingCheckText(root) {
  const pieces = [];
  const nodes = [];
  const starts = [];
  let length = 0;
  // The separator owed before the next text: the longer one where several meet.
  let pending = '';
  const separate = (separator) => {
    if (separator.length > pending.length) pending = separator;
  };
  const visit = (node) => {
    if (node.nodeType === Node.TEXT_NODE) {
      if (!node.data) return;
      if (pending && nodes.length > 0) {
        pieces.push(pending);
        length += pending.length;
      }
      pending = '';
      nodes.push(node);
      starts.push(length);
      pieces.push(node.data);
      length += node.data.length;
      return;
    }
    if (node.nodeType !== Node.ELEMENT_NODE) return;
    if (node.tagName === 'BR') {
      separate(WRITING_CHECK_LINE_SEPARATOR);
      return;
    }
    const isBlock = BLOCK_ELEMENT_NAMES.has(node.tagName);
    if (isBlock) separate(WRITING_CHECK_BLOCK_SEPARATOR);
    for (let child = node.firstChild; child; child = child.nextSibling) visit(child);
    if (isBlock) separate(WRITING_CHECK_BLOCK_SEPARATOR);
  };
  for (let child = root.firstChild; child; child = child.nextSibling) visit(child);
  return { text: pieces.join(''), nodes, starts };
}

function callLintPart(lint, name) {
  return lint && typeof lint[name] === 'function' ? lint[name]() : undefined;
}

// The checker writes words in Markdown code spans (`word`); the tooltip
// shows its message as plain text, without the backticks.
function plainCheckerMessage(message) {
  return message.replace(/`([^`]*)`/g, '$1');
}

// The checker's results as issues, spans in UTF-16 code units of the text
// (as the checker reports them), plus the page's own rule; sorted by start,
// longer first.
export function normalizeHarperIssues(lints, text) {
  const issues = [];
  for (const lint of Array.isArray(lints) ? lints : []) {
    const span = callLintPart(lint, 'span');
    if (!span || !Number.isFinite(span.start) || !Number.isFinite(span.end)) continue;
    const kind = String(callLintPart(lint, 'lint_kind') ?? '').toLowerCase().includes('spelling') ? 'spelling' : 'grammar';
    const message = callLintPart(lint, 'message');
    issues.push({
      start: span.start,
      end: span.end,
      kind,
      message: typeof message === 'string' && message ? plainCheckerMessage(message) : 'Writing suggestion'
    });
  }
  const source = String(text ?? '');
  for (const match of source.matchAll(STANDING_IN_THE_BED_PATTERN)) {
    const end = match.index + match[0].length;
    issues.push({ start: end - STANDING_IN_THE_BED_PHRASE_LENGTH, end, kind: 'grammar', message: STANDING_IN_THE_BED_MESSAGE });
  }
  return issues.sort((a, b) => a.start - b.start || b.end - a.end);
}

// ---- Marks ----------------------------------------------------------------

const getWritingCheckTooltip = () => document.getElementById('writing-check-tooltip');

// The marks are ranges of the body's text drawn as highlights: showing,
// updating and clearing them never changes the body's nodes, so the
// engine's undo history holds only the author's own edits and stored content
// never holds a mark. Each mark keeps the text it was placed on; an edit that
// changes that text takes the mark away.
const WRITING_HIGHLIGHT_NAMES = Object.freeze({ spelling: 'writing-issue-spelling', grammar: 'writing-issue-grammar' });
let writingIssueMarks = [];
let writingHighlights = null;

// The page's two highlights (one a kind), registered once; null where the
// engine draws no highlights (the marks are then kept, and not drawn).
function getWritingHighlights() {
  if (writingHighlights) return writingHighlights;
  if (typeof CSS === 'undefined' || !CSS.highlights || typeof Highlight !== 'function') return null;
  writingHighlights = {};
  for (const [kind, name] of Object.entries(WRITING_HIGHLIGHT_NAMES)) {
    writingHighlights[kind] = new Highlight();
    CSS.highlights.set(name, writingHighlights[kind]);
  }
  return writingHighlights;
}

function addWritingMark(mark) {
  writingIssueMarks.push(mark);
  const highlights = getWritingHighlights();
  if (highlights) highlights[mark.kind].add(mark.range);
}

function removeWritingMarks(marks) {
  const gone = new Set(marks);
  writingIssueMarks = writingIssueMarks.filter((mark) => !gone.has(mark));
  const highlights = getWritingHighlights();
  if (highlights) marks.forEach((mark) => highlights[mark.kind].delete(mark.range));
}

// The marks on screen: their text, kind and message, in the body's order.
export function getWritingIssueMarks() {
  return [...writingIssueMarks]
    .sort((a, b) => a.range.compareBoundaryPoints(Range.START_TO_START, b.range))
    .map((mark) => ({ text: mark.range.toString(), kind: mark.kind, message: mark.message }));
}

// Marks the issues of a text in the main body. Only an issue inside one text
// node is marked; one overlapping a mark already placed is skipped. Answers
// the number of marks placed; none when the body no longer holds the text
// that was checked or the run is no longer current.
export async function highlightWritingIssues(issues, text, runId = writingCheckRunId) {
  const editor = getPrimaryEditor();
  if (!editor) return 0;
  clearWritingHighlights(editor);
  const index = collectWritingCheckText(editor);
  if (index.text !== text || runId !== writingCheckRunId) return 0;
  const ordered = issues.filter((issue) => issue.end > issue.start)
    .sort((a, b) => a.start - b.start || b.end - a.end);
  let reached = -Infinity;
  let nodeIndex = 0;
  let placed = 0;
  for (const issue of ordered) {
    if (issue.start < reached) continue;
    while (nodeIndex + 1 < index.nodes.length && index.starts[nodeIndex + 1] <= issue.start) nodeIndex += 1;
    const node = index.nodes[nodeIndex];
    if (!node) break;
    const start = issue.start - index.starts[nodeIndex];
    const end = issue.end - index.starts[nodeIndex];
    if (start < 0 || end > node.data.length) continue;
    const range = document.createRange();
    range.setStart(node, start);
    range.setEnd(node, end);
    addWritingMark({ range, kind: issue.kind === 'spelling' ? 'spelling' : 'grammar', message: issue.message, text: range.toString() });
    reached = issue.end;
    placed += 1;
  }
  return placed;
}

// Takes the given marks (every mark when none are given) off the screen.
function clearWritingHighlights(field, marks) {
  const list = marks === undefined || marks === null ? [...writingIssueMarks] : marks;
  if (list.length === 0) return;
  removeWritingMarks(list);
  hideWritingTooltip();
}

// The marks a range touches or holds a boundary of.
function findWritingMarksInRange(range) {
  return writingIssueMarks.filter((mark) => {
    const markRange = mark.range;
    return range.compareBoundaryPoints(Range.START_TO_END, markRange) >= 0
      && range.compareBoundaryPoints(Range.END_TO_START, markRange) <= 0;
  });
}

function captureWritingCheckEdit() {
  const editor = getPrimaryEditor();
  const range = editor && getSelectionRangeInside(editor);
  writingCheckMarksBeingEdited = range ? findWritingMarksInRange(range) : [];
}

// After an edit of the main body: the marks it touched, and every mark whose
// text is no longer what it was placed on, go; the tooltip hides and a check
// still running no longer lands.
function settleWritingCheckAfterEdit(editor) {
  const touched = new Set(writingCheckMarksBeingEdited);
  writingCheckMarksBeingEdited = [];
  const range = editor && getSelectionRangeInside(editor);
  if (range) findWritingMarksInRange(range).forEach((mark) => touched.add(mark));
  const gone = writingIssueMarks.filter((mark) => touched.has(mark) || mark.range.collapsed || mark.range.toString() !== mark.text);
  if (gone.length > 0) removeWritingMarks(gone);
  hideWritingTooltip();
  writingCheckRunId += 1;
}

// Another item, or none, is loaded into the main body: its marks go.
function resetWritingCheckForNewContent() {
  writingCheckMarksBeingEdited = [];
  clearWritingHighlights(null);
  hideWritingTooltip();
  writingCheckRunId += 1;
}


// ---- The check ------------------------------------------------------------

export async function checkWritingWithHarper() {
  if (writingCheckInFlight || !window.harperGrammarReady) return;
  const item = getActiveItem();
  const editor = getPrimaryEditor();
  if (!item || item.type !== 'scene' || !editor) return;
  const text = collectWritingCheckText(editor).text;
  if (!text.trim()) return;
  writingCheckRunId += 1;
  const runId = writingCheckRunId;
  const bookId = activeBookId;
  const itemId = item.id;
  writingCheckInFlight = true;
  try {
    const checker = await window.harperGrammarReady;
    const lints = await checker.lint(text, { language: 'plaintext' });
    if (runId !== writingCheckRunId || activeBookId !== bookId || activeItemId !== itemId) return;
    await highlightWritingIssues(normalizeHarperIssues(lints, text), text, runId);
  } catch (error) {
    console.warn('Harper check failed.', error);
  } finally {
    writingCheckInFlight = false;
  }
}

// ---- Tooltip --------------------------------------------------------------

let hoveredWritingMark = null;

function showWritingTooltip(event, issue) {
  const tooltip = getWritingCheckTooltip();
  if (!tooltip) return;
  tooltip.textContent = issue.message;
  tooltip.setAttribute('data-kind', issue.kind === 'spelling' ? 'spelling' : 'grammar');
  tooltip.setAttribute('data-visible', 'true');
  moveWritingTooltip(event);
}

function moveWritingTooltip(event) {
  const tooltip = getWritingCheckTooltip();
  if (!tooltip || tooltip.getAttribute('data-visible') !== 'true') return;
  const width = tooltip.offsetWidth;
  const height = tooltip.offsetHeight;
  tooltip.style.left = `${Math.max(12, Math.min(event.clientX + 12, window.innerWidth - width - 12))}px`;
  tooltip.style.top = `${Math.max(12, Math.min(event.clientY + 16, window.innerHeight - height - 12))}px`;
}

function hideWritingTooltip() {
  hoveredWritingMark = null;
  const tooltip = getWritingCheckTooltip();
  if (tooltip && tooltip.getAttribute('data-visible') !== 'false') tooltip.setAttribute('data-visible', 'false');
}

// The mark whose drawn text holds a point of the window, or null.
function findWritingMarkAt(x, y) {
  return writingIssueMarks.find((mark) => [...mark.range.getClientRects()]
    .some((rect) => x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom)) || null;
}

// One set of pointer handlers on the body serves every mark: the pointer's
// place is looked up among the marks' drawn text.
function installWritingTooltipHandlers(editor) {
  editor.addEventListener('pointermove', (event) => {
    const mark = writingIssueMarks.length > 0 ? findWritingMarkAt(event.clientX, event.clientY) : null;
    if (mark === hoveredWritingMark) {
      if (mark) moveWritingTooltip(event);
      return;
    }
    if (!mark) {
      hideWritingTooltip();
      return;
    }
    showWritingTooltip(event, mark);
    hoveredWritingMark = mark;
  });
  editor.addEventListener('pointerleave', () => {
    if (hoveredWritingMark) hideWritingTooltip();
  });
}

if (typeof document !== 'undefined') {
  const editor = document.getElementById('primary-editor');
  if (editor) installWritingTooltipHandlers(editor);
}

// Binds the controls of the page's markup that this view owns.
export function bindWritingCheckControls() {
  listen(PRIMARY_EDITOR_REPLACED, resetWritingCheckForNewContent);
  listen(PRIMARY_EDITOR_EDITED, (editor) => settleWritingCheckAfterEdit(editor));
  bindControls('[data-action="check-writing-with-harper"]', 'mousedown', (event) => event.preventDefault());
  bindControls('[data-action="check-writing-with-harper"]', 'click', () => checkWritingWithHarper());
  bindControls('#primary-editor', 'beforeinput', () => captureWritingCheckEdit());
}
