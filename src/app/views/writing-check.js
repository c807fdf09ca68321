// The writing check: the open document's text goes to the spelling and
// grammar checker, which runs in a worker of the page's own, and the issues
// it reports are underlined in the main body with a tooltip naming each.
// The marks live only on screen: stored content never holds one.
import { isPlainRecord } from '../model/model.js';
import { BLOCK_ELEMENT_NAMES } from '../model/text-content.js';
import { listen } from '../state/page-events.js';
import { activeBookId, activeItemId, getActiveItem } from '../state/page-state.js';
import { bindControls } from '../ui/controls.js';
import { getEditorSelectionOffsets, getSelectionRangeInside, restoreEditorSelection } from '../ui/editor-selection.js';
import { getPrimaryEditor } from '../ui/page-frame.js';

const WRITING_CHECK_WORKER_URL = './app/writing-check-worker.mjs';
// Linted text gets a separator where a block ends and at a line break, so the
// words on either side never run together.
export const WRITING_CHECK_BLOCK_SEPARATOR = '\n\n';
const WRITING_CHECK_LINE_SEPARATOR = '\n';
// Marks placed per task; the page answers between slices.
const WRITING_CHECK_MARK_SLICE = 200;
const WRITING_ISSUE_SELECTOR = '[data-writing-check]';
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

// Starts the checker's worker once; window.harperGrammarReady becomes the
// promise of an object whose lint(text, options) answers the issues found.
export function startWritingChecker() {
  if (window.harperGrammarReady || typeof Worker !== 'function') return;
  let worker;
  try {
    worker = new Worker(WRITING_CHECK_WORKER_URL, { type: 'module' });
  } catch (error) {
    console.warn('The writing checker could not start.', error);
    return;
  }
  const pending = new Map();
  let nextRequestId = 1;
  const checker = {
    lint(text, options = {}) {
      return new Promise((resolve, reject) => {
        const id = nextRequestId;
        nextRequestId += 1;
        pending.set(id, { resolve, reject });
        worker.postMessage({ id, text: String(text ?? ''), language: options.language === 'markdown' ? 'markdown' : 'plaintext' });
      });
    }
  };
  window.harperGrammarReady = new Promise((resolve, reject) => {
    worker.addEventListener('message', ({ data }) => {
      if (!isPlainRecord(data)) return;
      if (data.type === 'ready') resolve(checker);
      else if (data.type === 'failed') reject(new Error(String(data.error)));
      else if (data.type === 'result' && pending.has(data.id)) {
        const { resolve: answer, reject: fail } = pending.get(data.id);
        pending.delete(data.id);
        if (Array.isArray(data.lints)) answer(data.lints.map(createLintView));
        else fail(new Error(String(data.error)));
      }
    });
    worker.addEventListener('error', (event) => {
      const error = new Error(event.message || 'The writing checker stopped.');
      reject(error);
      pending.forEach(({ reject: fail }) => fail(error));
      pending.clear();
    });
  });
  window.harperGrammarReady.catch((error) => console.warn('The writing checker could not load.', error));
}

// Loads the checker once the page is idle after start-up, so that it never
// competes with restoring the library.
export function scheduleWritingCheckerStart() {
  if (typeof requestIdleCallback === 'function') requestIdleCallback(startWritingChecker, { timeout: 2000 });
  else setTimeout(startWritingChecker, 200);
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

// The open document's text as it is linted; null when the open item is not a
// document (folders and reference items are never checked).
function getActiveScenePlainText() {
  const item = getActiveItem();
  const editor = getPrimaryEditor();
  if (!item || item.type !== 'scene' || !editor) return null;
  return collectWritingCheckText(editor).text;
}

function callLintPart(lint, name) {
  return lint && typeof lint[name] === 'function' ? lint[name]() : undefined;
}

// The checker writes words in Markdown code spans (`word`); the tooltip
// shows its message as plain text, without the backticks.
export function plainCheckerMessage(message) {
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

// Runs a change of the body's nodes that keeps its text, the caret staying
// where it was in the text.
function keepingEditorSelection(field, change) {
  const offsets = getEditorSelectionOffsets(field);
  const result = change();
  if (offsets) restoreEditorSelection(field, offsets);
  return result;
}

// Wraps characters [start, end) of one text node in a mark. The node keeps
// the text before the mark, so offsets before it stay valid.
function wrapWritingIssue(node, start, end, issue) {
  let target = node;
  if (end < target.data.length) target.splitText(end);
  if (start > 0) target = target.splitText(start);
  const mark = document.createElement('span');
  mark.setAttribute('data-writing-check', issue.kind);
  mark.className = `writing-issue-${issue.kind}`;
  mark.setAttribute('aria-label', issue.message);
  target.before(mark);
  mark.appendChild(target);
  return mark;
}

const nextWritingCheckTask = () => new Promise((resolve) => setTimeout(resolve, 0));

// Marks the issues of a text in the main body, from the end backwards, in
// slices; stops when the run is no longer current. Only an issue inside one
// text node is marked; one overlapping a mark already placed is skipped.
// Answers the number of marks placed.
export async function highlightWritingIssues(issues, text, runId = writingCheckRunId) {
  const editor = getPrimaryEditor();
  if (!editor) return 0;
  keepingEditorSelection(editor, () => clearWritingHighlights(editor));
  const index = collectWritingCheckText(editor);
  // The body no longer holds the text that was checked.
  if (index.text !== text) return 0;
  const ordered = issues.filter((issue) => issue.end > issue.start)
    .sort((a, b) => b.start - a.start || b.end - a.end);
  let limit = Infinity;
  let placed = 0;
  let nodeIndex = index.nodes.length - 1;
  let offsets = getEditorSelectionOffsets(editor);
  let inSlice = 0;
  for (const issue of ordered) {
    if (issue.end > limit) continue;
    while (nodeIndex > 0 && index.starts[nodeIndex] > issue.start) nodeIndex -= 1;
    if (nodeIndex < 0) break;
    const node = index.nodes[nodeIndex];
    const start = issue.start - index.starts[nodeIndex];
    const end = issue.end - index.starts[nodeIndex];
    if (start < 0 || end > node.data.length || !node.isConnected) continue;
    wrapWritingIssue(node, start, end, issue);
    limit = issue.start;
    placed += 1;
    inSlice += 1;
    if (inSlice >= WRITING_CHECK_MARK_SLICE) {
      inSlice = 0;
      if (offsets) restoreEditorSelection(editor, offsets);
      await nextWritingCheckTask();
      if (runId !== writingCheckRunId) return placed;
      offsets = getEditorSelectionOffsets(editor);
    }
  }
  if (offsets) restoreEditorSelection(editor, offsets);
  return placed;
}

// The given marks of a field (every mark of it when none are given) give
// their content back to their parents, formatting and all.
export function clearWritingHighlights(field, marks) {
  if (!field) return;
  const list = marks === undefined || marks === null ? [...field.querySelectorAll(WRITING_ISSUE_SELECTOR)] : marks;
  const parents = new Set();
  for (const mark of list) {
    if (!mark || mark === field || !mark.isConnected || !field.contains(mark)) continue;
    const parent = mark.parentNode;
    while (mark.firstChild) parent.insertBefore(mark.firstChild, mark);
    mark.remove();
    parents.add(parent);
  }
  parents.forEach((parent) => parent.normalize());
  if (list.length > 0) hideWritingTooltip();
}

function findWritingMark(node, field) {
  const element = node && (node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement);
  const mark = element && element.closest(WRITING_ISSUE_SELECTOR);
  return mark && field.contains(mark) && mark !== field ? mark : null;
}

// The marks the selection touches: the one holding its anchor and every one
// the selection crosses.
function getWritingHighlightsAtSelection(field) {
  if (!field) return [];
  const range = getSelectionRangeInside(field);
  if (!range) return [];
  const found = [];
  const anchorMark = findWritingMark(window.getSelection().anchorNode, field);
  if (anchorMark) found.push(anchorMark);
  if (range.collapsed) {
    const mark = findWritingMark(range.startContainer, field);
    if (mark && !found.includes(mark)) found.push(mark);
    return found;
  }
  for (const mark of field.querySelectorAll(WRITING_ISSUE_SELECTOR)) {
    if (!found.includes(mark) && range.intersectsNode(mark)) found.push(mark);
  }
  return found;
}

function captureWritingCheckEdit() {
  writingCheckMarksBeingEdited = getWritingHighlightsAtSelection(getPrimaryEditor());
}

// After an edit of the main body: the marks it touched go, the tooltip hides
// and a check still running no longer lands.
export function settleWritingCheckAfterEdit(editor) {
  const captured = writingCheckMarksBeingEdited.filter((mark) => mark.isConnected);
  writingCheckMarksBeingEdited = [];
  const marks = captured.length > 0 ? captured : getWritingHighlightsAtSelection(editor);
  if (marks.length > 0) keepingEditorSelection(editor, () => clearWritingHighlights(editor, marks));
  hideWritingTooltip();
  writingCheckRunId += 1;
}

// Another item, or none, is loaded into the main body.
export function resetWritingCheckForNewContent() {
  writingCheckMarksBeingEdited = [];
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
  const tooltip = getWritingCheckTooltip();
  if (tooltip && tooltip.getAttribute('data-visible') !== 'false') tooltip.setAttribute('data-visible', 'false');
}

// One set of pointer handlers on the body serves every mark.
function installWritingTooltipHandlers(editor) {
  editor.addEventListener('pointerover', (event) => {
    const mark = findWritingMark(event.target, editor);
    if (!mark) return;
    showWritingTooltip(event, { kind: mark.getAttribute('data-writing-check'), message: mark.getAttribute('aria-label') || '' });
  });
  editor.addEventListener('pointermove', (event) => {
    if (findWritingMark(event.target, editor)) moveWritingTooltip(event);
  });
  editor.addEventListener('pointerout', (event) => {
    const mark = findWritingMark(event.target, editor);
    if (mark && !(event.relatedTarget instanceof Node && mark.contains(event.relatedTarget))) hideWritingTooltip();
  });
}

if (typeof document !== 'undefined') {
  const editor = document.getElementById('primary-editor');
  if (editor) installWritingTooltipHandlers(editor);
}

// Binds the controls of the page's markup that this view owns.
export function bindWritingCheckControls() {
  listen('primary-editor-replaced', resetWritingCheckForNewContent);
  listen('primary-editor-edited', (editor) => settleWritingCheckAfterEdit(editor));
  bindControls('[data-action="check-writing-with-harper"]', 'mousedown', (event) => event.preventDefault());
  bindControls('[data-action="check-writing-with-harper"]', 'click', () => checkWritingWithHarper());
  bindControls('#primary-editor', 'beforeinput', () => captureWritingCheckEdit());
}
