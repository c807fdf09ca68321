// Changing the workspace settings: the theme and the text macros. Each change
// is stored with the open book's next write, at once.
import { setCurrentTheme, setTextMacros, textMacros } from './page-state.js';
import { saveSettingsChange } from './saving.js';

// The theme applied to the page; stored when persist is set (a theme
// restored from the library is already stored).
export function changeTheme(theme, persist = true) {
  setCurrentTheme(theme);
  if (persist) saveSettingsChange();
}

// Adds a text macro, or replaces the one at `index`; the list stays in the
// order of the abbreviations.
export function putTextMacro(macro, index = null) {
  const macros = [...textMacros];
  if (index === null) macros.push(macro);
  else macros[index] = macro;
  macros.sort((a, b) => a.abbreviation.localeCompare(b.abbreviation));
  setTextMacros(macros);
  saveSettingsChange();
}

// Removes the text macro at `index`; answers it.
export function removeTextMacro(index) {
  const macros = [...textMacros];
  const [removed] = macros.splice(index, 1);
  setTextMacros(macros);
  saveSettingsChange();
  return removed;
}
