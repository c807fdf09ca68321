// Export presets: named sets of the dialog's nine settings, stored with the book.

export const PRESET_SETTINGS = [
  'format', 'paper', 'orientation', 'marginTop', 'marginRight', 'marginBottom', 'marginLeft', 'textColor', 'pageColor',
];
const MARGINS = new Set(['marginTop', 'marginRight', 'marginBottom', 'marginLeft']);
const COLOUR = /^#[0-9a-f]{6}$/i;

export const isPlainRecord = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

// A deep copy of the stored list (an empty list when there is none).
export function copyPresets(presets) {
  return Array.isArray(presets) ? JSON.parse(JSON.stringify(presets)) : [];
}

// The values a preset gives each setting, for the settings it gives a value
// (a margin side it lacks comes from its single `margin`).
export function presetValues(preset) {
  const settings = isPlainRecord(preset?.settings) ? preset.settings : {};
  const values = {};
  for (const key of PRESET_SETTINGS) {
    let value = settings[key];
    if ((value === undefined || value === null) && MARGINS.has(key)) value = settings.margin;
    if (value !== undefined && value !== null) values[key] = String(value);
  }
  return values;
}

// Writes the values into the form's controls. A value that no control can
// hold (a format or paper size not offered, a colour that is not "#rrggbb",
// an orientation without a radio) leaves that control as it was.
export function applyPresetValues(form, values) {
  for (const [key, value] of Object.entries(values)) {
    if (key === 'orientation') {
      const radio = Array.from(form.elements.namedItem('orientation') || []).find((r) => r.value === value);
      if (radio) radio.checked = true;
      continue;
    }
    const control = form.elements.namedItem(key);
    if (!control) continue;
    if (control instanceof HTMLSelectElement && !Array.from(control.options).some((o) => o.value === value)) continue;
    if (control.type === 'color' && !COLOUR.test(value)) continue;
    control.value = value;
  }
}

// The nine current values of the form.
export function currentValues(form) {
  const values = {};
  for (const key of PRESET_SETTINGS) {
    if (key === 'orientation') {
      const chosen = Array.from(form.elements.namedItem('orientation')).find((r) => r.checked);
      values.orientation = chosen ? chosen.value : '';
    } else {
      values[key] = form.elements.namedItem(key).value;
    }
  }
  return values;
}

// The list after saving the current values under the name: any preset of
// that name gives way to the replacement at the end, which keeps the old
// preset's other members and settings. Throws the author-facing text when
// the name's preset has another version.
export function listWithPreset(presets, name, values) {
  const existing = presets.find((p) => isPlainRecord(p) && p.name === name);
  if (existing && existing.version !== 1) {
    throw new Error('A preset with that name uses an unsupported version. Choose another name.');
  }
  const settings = { ...(isPlainRecord(existing?.settings) ? existing.settings : {}), ...values };
  const replacement = { ...(existing || {}), version: 1, name, settings };
  return [...presets.filter((p) => !(isPlainRecord(p) && p.name === name)), replacement];
}
