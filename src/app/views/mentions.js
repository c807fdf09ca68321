// The suggestion list: "@" offers the book's characters, "#" its locations
// and "/" the author's text macros, in a small list at the caret of the main
// body, the second editor, and the corkboard cards' title and synopsis
// fields. Choosing an entry replaces the trigger and the query.
import { isPlainRecord } from '../model/model.js';
import { manuscriptData, textMacros } from '../state/page-state.js';
import { getEditorSelectionOffsets, getSelectionRangeInside, getTextBeforeSelection, insertLinesThroughEditing, isTextControl, persistEditorText, replaceEditorText, restoreEditorSelection } from '../ui/editor-selection.js';
import { markOverlayOpen, registerPopup } from '../ui/overlays.js';
import { addWritingInputHandler, addWritingKeyHandler } from '../ui/writing-keys.js';

const MENTION_TRIGGER_TYPES = Object.freeze({ '@': 'character', '#': 'location', '/': 'macro' });
const MENTION_LIST_LABELS = Object.freeze({
  character: 'Character suggestions',
  location: 'Location suggestions',
  macro: 'Macro suggestions'
});
// A trigger followed by a query without white space or another trigger, at
// the very end of the text before the caret.
const MENTION_TRIGGER_PATTERN = /[@#/]([^\s@#/]*)$/u;

let characterMentionState = null;
// True while a chosen entry is being inserted: the insertion's own input
// events do not reopen the list.
let characterMentionInserting = false;

const getCharacterMentionOverlay = () => document.getElementById('character-mention-overlay');

// The trigger and query that end a text, or null.
export function findMentionTrigger(textBefore) {
  const match = MENTION_TRIGGER_PATTERN.exec(String(textBefore ?? ''));
  if (!match) return null;
  const trigger = match[0][0];
  return { trigger, query: match[1], referenceType: MENTION_TRIGGER_TYPES[trigger] };
}

// The text before a caret in an editable element: only its own text node's
// text counts, so a trigger typed at the end of one paragraph (or before a
// line break) never opens the list in the next one.
function getTextBeforeCaretInNode(range) {
  const node = range.startContainer;
  return node.nodeType === Node.TEXT_NODE ? node.data.slice(0, range.startOffset) : '';
}

function getCaretRect(field, range) {
  if (isTextControl(field) || !range) return field.getBoundingClientRect();
  const rects = range.getClientRects();
  return rects.length > 0 ? rects[rects.length - 1] : range.getBoundingClientRect();
}

// The trigger and query before the caret, where they go and where the list
// is placed, or null. The caret's offset in the whole field is read only
// when a trigger is there: in an editable element it counts the text from the
// field's start, which in a long document costs far more than a key.
function getCharacterMentionContext(field) {
  if (!field) return null;
  let before;
  let range = null;
  let offsets = null;
  if (isTextControl(field)) {
    offsets = getEditorSelectionOffsets(field);
    if (!offsets || offsets.start !== offsets.end) return null;
    before = getTextBeforeSelection(field, offsets.start);
  } else {
    range = getSelectionRangeInside(field);
    if (!range || !range.collapsed) return null;
    before = getTextBeforeCaretInNode(range);
  }
  const found = findMentionTrigger(before);
  if (!found) return null;
  offsets ??= getEditorSelectionOffsets(field);
  if (!offsets || offsets.start !== offsets.end) return null;
  return {
    start: offsets.start - 1 - found.query.length,
    end: offsets.start,
    query: found.query,
    referenceType: found.referenceType,
    caretRect: getCaretRect(field, range)
  };
}

// The first top-level item of the open book that is the root section of a
// kind ("character", "location").
function findRootSection(key) {
  const items = Array.isArray(manuscriptData.items) ? manuscriptData.items : [];
  return items.find((item) => isPlainRecord(item) && item.rootSection === key) || null;
}

export function getCharacterMentionCandidates(query, referenceType) {
  const wanted = String(query ?? '');
  if (referenceType === 'macro') {
    return textMacros
      .filter((macro) => macro.abbreviation.includes(wanted))
      .map((macro) => ({ title: macro.abbreviation, macroText: macro.text }));
  }
  const root = findRootSection(referenceType);
  if (!root || !Array.isArray(root.children)) return [];
  const needle = wanted.toLocaleLowerCase();
  return root.children
    .filter((item) => isPlainRecord(item) && item.type === 'reference' && item.referenceType === referenceType
      && typeof item.title === 'string' && item.title.trim()
      && item.title.toLocaleLowerCase().includes(needle))
    .sort((a, b) => a.title.localeCompare(b.title));
}

function updateCharacterMention(field) {
  if (characterMentionInserting) return;
  const context = getCharacterMentionContext(field);
  const candidates = context ? getCharacterMentionCandidates(context.query, context.referenceType) : [];
  if (!context || candidates.length === 0) {
    if (characterMentionState) closeCharacterMention();
    return;
  }
  const previous = characterMentionState;
  const keepIndex = previous && previous.editorEl === field && previous.query === context.query
    && previous.referenceType === context.referenceType;
  characterMentionState = {
    ...context,
    editorEl: field,
    candidates,
    activeIndex: keepIndex ? Math.min(previous.activeIndex, candidates.length - 1) : 0
  };
  renderCharacterMentionOverlay();
}

export function describeMentionCandidate(candidate, referenceType) {
  return referenceType === 'macro' ? `/${candidate.title} \u2014 ${candidate.macroText}` : candidate.title;
}

// Where the list goes: under the caret, kept inside the window; its height is
// what is left below it, and it scrolls.
function placeCharacterMentionOverlay(overlay, state) {
  const caret = state.caretRect;
  let left;
  let top;
  if (caret.width === 0 && caret.height === 0) {
    const fieldRect = state.editorEl.getBoundingClientRect();
    left = Math.max(8, fieldRect.left);
    top = Math.min(fieldRect.top + 28, window.innerHeight - 160);
  } else {
    left = Math.min(Math.max(8, caret.left), window.innerWidth - 208);
    top = Math.min(caret.bottom + 6, window.innerHeight - 160);
  }
  overlay.style.left = `${left}px`;
  overlay.style.top = `${top}px`;
  overlay.style.maxHeight = `${Math.max(48, window.innerHeight - top - 8)}px`;
}

function renderCharacterMentionOverlay() {
  const overlay = getCharacterMentionOverlay();
  const state = characterMentionState;
  if (!overlay || !state) return;
  const buttons = state.candidates.map((candidate, index) => {
    const button = document.createElement('button');
    button.type = 'button';
    button.id = `character-mention-option-${index}`;
    button.className = 'character-mention-option';
    button.setAttribute('role', 'option');
    button.setAttribute('aria-selected', index === state.activeIndex ? 'true' : 'false');
    button.tabIndex = -1;
    button.textContent = describeMentionCandidate(candidate, state.referenceType);
    button.addEventListener('mousedown', (event) => {
      event.preventDefault();
      insertCharacterMention(index);
    });
    return button;
  });
  overlay.replaceChildren(...buttons);
  placeCharacterMentionOverlay(overlay, state);
  overlay.classList.add('is-open');
  markOverlayOpen(overlay, true);
  overlay.setAttribute('aria-label', MENTION_LIST_LABELS[state.referenceType]);
  state.editorEl.setAttribute('aria-activedescendant', `character-mention-option-${state.activeIndex}`);
  const active = buttons[state.activeIndex];
  if (active) active.scrollIntoView({ block: 'nearest' });
}

function closeCharacterMention() {
  const overlay = getCharacterMentionOverlay();
  if (characterMentionState && characterMentionState.editorEl) {
    characterMentionState.editorEl.removeAttribute('aria-activedescendant');
  }
  if (overlay) {
    overlay.classList.remove('is-open');
    markOverlayOpen(overlay, false);
    overlay.replaceChildren();
  }
  characterMentionState = null;
}

export function handleCharacterMentionKeydown(event, field) {
  const state = characterMentionState;
  if (!state || state.editorEl !== field || event.isComposing || event.keyCode === 229) return false;
  const count = state.candidates.length;
  switch (event.key) {
    case 'ArrowDown':
    case 'ArrowUp':
      event.preventDefault();
      state.activeIndex = (state.activeIndex + (event.key === 'ArrowDown' ? 1 : count - 1)) % count;
      renderCharacterMentionOverlay();
      return true;
    case 'Enter':
    case 'Tab':
      event.preventDefault();
      insertCharacterMention(state.activeIndex);
      return true;
    case 'Escape':
      event.preventDefault();
      closeCharacterMention();
      return true;
    default:
      return false;
  }
}

// Inserts text at the selection through the browser's editing commands, so
// the insertion is on the undo stack like typed text; answers false when the
// browser refused the first step (nothing was changed then).
function insertMentionThroughEditing(field, text) {
  if (document.activeElement !== field) return false;
  if (isTextControl(field)) return document.execCommand('insertText', false, text);
  const lines = text.split(/\r\n|\r|\n/);
  if (field.id === 'primary-editor') return insertLinesThroughEditing(lines);
  const steps = [];
  lines.forEach((line, index) => {
    if (index > 0) steps.push(() => document.execCommand('insertLineBreak'));
    if (line) steps.push(() => document.execCommand('insertText', false, line));
  });
  if (steps.length === 0 || !steps[0]()) return false;
  steps.slice(1).forEach((step) => step());
  return true;
}

function insertCharacterMention(index) {
  const state = characterMentionState;
  if (!state) return;
  const candidate = state.candidates[index];
  if (!candidate) return;
  const field = state.editorEl;
  const text = state.referenceType === 'macro' ? candidate.macroText : `${candidate.title} `;
  closeCharacterMention();
  if (!field.isConnected) return;
  characterMentionInserting = true;
  let throughEditing = false;
  try {
    field.focus({ preventScroll: true });
    restoreEditorSelection(field, { start: state.start, end: state.end });
    throughEditing = insertMentionThroughEditing(field, text);
    if (!throughEditing) {
      replaceEditorText(field, state.start, state.end, text);
      if (!isTextControl(field)) {
        field.normalize();
        const caret = state.start + text.length;
        restoreEditorSelection(field, { start: caret, end: caret });
      }
    }
  } finally {
    characterMentionInserting = false;
  }
  // The editing commands raised the field's own input events, which stored
  // the change, except in the main body, which holds them back.
  if (!throughEditing || field.id === 'primary-editor') persistEditorText(field);
}

if (typeof document !== 'undefined') {
  registerPopup({
    isOpen: () => characterMentionState !== null,
    contains: (element) => {
      const overlay = getCharacterMentionOverlay();
      return Boolean(overlay && overlay.contains(element));
    },
    close: closeCharacterMention
  });
}

// The mention list acts on every writing field: it takes their keys first
// while it is open, and follows what is typed.
export function bindMentionControls() {
  addWritingKeyHandler(handleCharacterMentionKeydown);
  addWritingInputHandler(updateCharacterMention);
}
