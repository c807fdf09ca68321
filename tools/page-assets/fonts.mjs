// The fonts the page ships: the web families of the editor's font list and
// the interface fonts, from the pinned @fontsource packages, latin subset,
// in the weights and styles the page uses. Each becomes an @font-face rule
// (font-display: swap) naming a file of the page set, so no font is ever
// fetched from outside the program.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

// Package names of the editor's web families (the interface fonts Inter and
// Merriweather are among them).
export const FONT_PACKAGES = Object.freeze([
  'borel', 'carter-one', 'caveat', 'charm', 'cormorant-sc', 'courier-prime', 'google-sans-flex',
  'google-sans', 'great-vibes', 'inter', 'lato', 'lexend-giga', 'liu-jian-mao-cao', 'lobster-two',
  'merriweather', 'montserrat', 'open-sans', 'orelega-one', 'playfair-display', 'poppins',
  'red-hat-text', 'roboto-slab', 'roboto', 'ruwudu', 'satisfy', 'shadows-into-light', 'spectral',
  'vollkorn-sc', 'zen-antique-soft', 'zeyada',
]);

// Regular and bold text, upright and italic, wherever a family offers them;
// the interface also sets Inter at medium and semibold.
const TEXT_WEIGHTS = [400, 700];
const EXTRA_WEIGHTS = { inter: [500, 600] };

// The @font-face rule of one face as the package declares it, latin subset.
function latinFace(packageDir, name, weight, style) {
  const sheet = readFileSync(join(packageDir, style === 'italic' ? `${weight}-italic.css` : `${weight}.css`), 'utf8');
  const marker = `/* ${name}-latin-${weight}-${style} */`;
  const start = sheet.indexOf(marker);
  if (start < 0) throw new Error(`@fontsource/${name}: no latin ${weight} ${style} face`);
  const end = sheet.indexOf('}', start);
  return sheet.slice(start, end + 1);
}

// Answers the style sheet's text and the font files it names:
// [{ path: '/fonts/<file>', file: <absolute path> }].
export function buildFontFaces(root) {
  const rules = [];
  const files = [];
  for (const name of FONT_PACKAGES) {
    const packageDir = join(root, 'node_modules', '@fontsource', name);
    const metadata = JSON.parse(readFileSync(join(packageDir, 'metadata.json'), 'utf8'));
    if (!metadata.subsets.includes('latin')) throw new Error(`@fontsource/${name} has no latin subset`);
    const weights = [...TEXT_WEIGHTS, ...(EXTRA_WEIGHTS[name] || [])].filter((w) => metadata.weights.includes(w));
    if (!weights.includes(400)) throw new Error(`@fontsource/${name} has no regular weight`);
    for (const weight of weights) {
      for (const style of metadata.styles.filter((s) => s === 'normal' || s === 'italic')) {
        const fileName = `${name}-latin-${weight}-${style}.woff2`;
        let rule = latinFace(packageDir, name, weight, style);
        // Only the woff2 file ships; the web view reads it.
        rule = rule.replace(/src:[^;]*;/, `src: url(./${fileName}) format('woff2');`);
        if (!/font-display:\s*swap/.test(rule)) throw new Error(`@fontsource/${name}: face without font-display: swap`);
        rules.push(rule);
        files.push({ path: `/fonts/${fileName}`, file: join(packageDir, 'files', fileName) });
      }
    }
  }
  return { css: `${rules.join('\n')}\n`, files };
}
