// The editor's typography: the font families and sizes it offers, and the
// stored typography settings read back to known values.
import { DEFAULT_TYPOGRAPHY, isPlainRecord } from './model.js';

const SYSTEM_FONT_FAMILIES = Object.freeze(['system-ui', 'Arial', 'Georgia', 'Times New Roman', 'Courier New']);

const WEB_FONT_FAMILIES = Object.freeze([
  'Borel', 'Carter One', 'Caveat', 'Charm', 'Cormorant SC', 'Courier Prime', 'Google Sans Flex',
  'Google Sans', 'Great Vibes', 'Inter', 'Lato', 'Lexend Giga', 'Liu Jian Mao Cao', 'Lobster Two',
  'Merriweather', 'Montserrat', 'Open Sans', 'Orelega One', 'Playfair Display', 'Poppins',
  'Red Hat Text', 'Roboto Slab', 'Roboto', 'Ruwudu', 'Satisfy', 'Shadows Into Light', 'Spectral',
  'Vollkorn SC', 'Zen Antique Soft', 'Zeyada'
]);

export const EDITOR_FONT_FAMILIES = Object.freeze([...SYSTEM_FONT_FAMILIES, ...WEB_FONT_FAMILIES]);

export const EDITOR_FONT_SIZES = Object.freeze(['12px', '14px', '16px', '18px', '20px', '24px', '28px', '32px']);

export function normalizeTypographySettings(settings = {}) {
  const stored = isPlainRecord(settings) ? settings : {};
  return {
    ...DEFAULT_TYPOGRAPHY,
    bodyFont: EDITOR_FONT_FAMILIES.includes(stored.bodyFont) ? stored.bodyFont : DEFAULT_TYPOGRAPHY.bodyFont,
    bodySize: EDITOR_FONT_SIZES.includes(stored.bodySize) ? stored.bodySize : DEFAULT_TYPOGRAPHY.bodySize
  };
}
