// Font choice for the PDF writer: every grapheme cluster is set in Roboto
// when Roboto has all of its characters, else in Noto Sans Tamil when that
// font has them, else the export is refused with the first character that
// neither font has. Text is taken in its composed form (a letter and a
// combining mark as the one accented letter), and a cluster that no font has
// composed is tried decomposed, so only what no font draws in any form is
// refused. Invisible characters that a font lacks (joiners, direction marks,
// variation selectors) are dropped instead of refusing.

import { graphemes } from './graphemes.mjs';

export const FONT_ERROR = 'The bundled PDF fonts do not support some characters; use DOCX or EPUB for this text.';

const IGNORED = new Set([0x0a, 0x0d, 0x09]);
const DEFAULT_IGNORABLE = /^\p{Default_Ignorable_Code_Point}$/u;
const BASIC_LATIN = /^[\x20-\x7e\n\r\t]*$/;

// Characters that the fonts cannot draw but that have a drawable meaning.
export function normaliseForPdf(text) {
  return String(text ?? '').replace(/\u202f/g, '\u00a0').replace(/[\u2028\u2029]/g, '\n');
}

function describe(codePoint) {
  const hex = codePoint.toString(16).toUpperCase().padStart(4, '0');
  return `U+${hex} "${String.fromCodePoint(codePoint)}"`;
}

// fonts: [{ name, has(codePoint) → boolean }] in order of preference. The
// answer per code point is cached; text of printable ASCII (which Roboto
// covers) and text whose every character the first font has go to the first
// font without segmenting.
export function createFontChooser(fonts) {
  const segmenter = new Intl.Segmenter(undefined, { granularity: 'grapheme' });
  const caches = fonts.map(() => new Map());
  const covered = (index, cp) => {
    const cache = caches[index];
    let answer = cache.get(cp);
    if (answer === undefined) {
      answer = fonts[index].has(cp) ? 1 : (DEFAULT_IGNORABLE.test(String.fromCodePoint(cp)) ? 0 : -1);
      cache.set(cp, answer);
    }
    return answer; // 1 drawn, 0 dropped (invisible and missing), -1 missing
  };

  // The cluster as the font would set it (dropped characters removed), or
  // null when the font lacks one of its characters.
  const fit = (index, cluster) => {
    let out = '';
    for (const ch of cluster) {
      const cp = ch.codePointAt(0);
      if (IGNORED.has(cp)) { out += ch; continue; }
      const answer = covered(index, cp);
      if (answer < 0) return null;
      if (answer > 0) out += ch;
    }
    return out;
  };

  // The first font that has the cluster, as [index, text it sets], or null.
  const choose = (cluster) => {
    for (let i = 0; i < fonts.length; i++) {
      const fitted = fit(i, cluster);
      if (fitted !== null) return [i, fitted];
    }
    return null;
  };

  // The first character of the cluster that no font has.
  const missingIn = (cluster) => [...cluster].map((c) => c.codePointAt(0))
    .find((cp) => !IGNORED.has(cp) && fonts.every((_, i) => covered(i, cp) < 0));

  // Splits a text into [{font, text}] pieces, neighbours of one font joined.
  // Throws { codePoint } for a cluster that no font covers in any form.
  return function split(rawText) {
    const plain = normaliseForPdf(rawText);
    if (BASIC_LATIN.test(plain)) return plain ? [{ font: fonts[0].name, text: plain }] : [];
    const text = plain.normalize('NFC');
    // When the first font has every character, every cluster is set in it.
    let allFirst = true;
    for (const ch of text) {
      const cp = ch.codePointAt(0);
      if (!IGNORED.has(cp) && covered(0, cp) !== 1) { allFirst = false; break; }
    }
    if (allFirst) return [{ font: fonts[0].name, text }];
    const pieces = [];
    for (const segment of graphemes(segmenter, text)) {
      const decomposed = segment.normalize('NFD');
      const choice = choose(segment) ?? (decomposed === segment ? null : choose(decomposed));
      if (!choice) {
        const missing = missingIn(segment) ?? missingIn(decomposed) ?? segment.codePointAt(0);
        throw Object.assign(new Error(FONT_ERROR), { codePoint: missing });
      }
      const [chosen, setText] = choice;
      if (!setText) continue;
      const last = pieces[pieces.length - 1];
      if (last && last.font === fonts[chosen].name) last.text += setText;
      else pieces.push({ font: fonts[chosen].name, text: setText });
    }
    return pieces;
  };
}

// The refusal shown to the author: the fixed sentence, then which character
// and where.
export function fontErrorText(codePoint, sectionTitle) {
  const where = String(sectionTitle ?? '').trim() || 'Untitled section';
  return `${FONT_ERROR} First unsupported character: ${describe(codePoint)} in "${where}".`;
}
