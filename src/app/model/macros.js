// Text macros: the abbreviations an author types after "/" and the
// stored macro list read back to valid entries.
import { isPlainRecord } from './model.js';

// One or more Unicode letters, numbers, "_" or "-".
export const TEXT_MACRO_ABBREVIATION_PATTERN = /^[\p{L}\p{N}_-]+$/u;

export function readTextMacroAbbreviation(value) {
  return String(value ?? '').replace(/^\//, '').trim();
}

// A valid macro list from a stored value: entries that are not objects, have
// a bad abbreviation or an empty text, or repeat an abbreviation are dropped.
export function normalizeTextMacros(stored) {
  if (!Array.isArray(stored)) return [];
  const macros = [];
  const seen = new Set();
  for (const entry of stored) {
    if (!isPlainRecord(entry)) continue;
    const abbreviation = readTextMacroAbbreviation(entry.abbreviation);
    const text = String(entry.text ?? '').trim();
    if (!TEXT_MACRO_ABBREVIATION_PATTERN.test(abbreviation) || !text || seen.has(abbreviation)) continue;
    seen.add(abbreviation);
    macros.push({ abbreviation, text });
  }
  return macros;
}

// Trigger → replacement, in table order.
export const TYPING_MACROS = Object.freeze({
  '--': '\u2014',
  '...': '\u2026',
  '->': '\u2192',
  '<-': '\u2190',
  '!=': '\u2260'
});

// Tried longest first, table order among equal lengths.
export const TYPING_MACRO_TRIGGERS = Object.freeze(Object.keys(TYPING_MACROS)
  .map((trigger, index) => ({ trigger, index }))
  .sort((a, b) => b.trigger.length - a.trigger.length || a.index - b.index)
  .map(({ trigger }) => trigger));

export const TYPING_MACRO_DELIMITERS = new Set([' ', 'Tab', 'Enter']);
