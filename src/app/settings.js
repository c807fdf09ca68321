'use strict';
// Settings view and text macros.

// One or more Unicode letters, numbers, "_" or "-".
const TEXT_MACRO_ABBREVIATION_PATTERN = /^[\p{L}\p{N}_-]+$/u;

function readTextMacroAbbreviation(value) {
  return String(value ?? '').replace(/^\//, '').trim();
}

// A valid macro list from a stored value: entries that are not objects, have
// a bad abbreviation or an empty text, or repeat an abbreviation are dropped.
function normalizeTextMacros(stored) {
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
