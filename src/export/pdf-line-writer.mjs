// Draws laid-out lines of text into a PDFKit document as one piece of page
// content per line: one text object, the font switched between stretches, and
// every word's glyphs written once per document and reused. PDFKit's own
// text drawing writes and stores a dozen operators per stretch, which a long
// book pays for in time and garbage; this writes the same glyphs through the
// same embedded fonts (so the fonts' subsets and their text mapping stay
// PDFKit's). Underlines and links are drawn with PDFKit's own calls.

// A figure as PDF writes it: at most two decimals, never an exponent.
const figure = (value) => {
  const rounded = Math.round(value * 100) / 100;
  return Object.is(rounded, -0) ? '0' : String(rounded);
};

// A word (with the spaces after it) as a piece of a TJ array: the glyphs in
// hex, each kerning as an adjustment, and each glyph a font places off its
// line (a mark above a letter) moved there and back. Glyph positions are in
// thousandths of the font size, as TJ takes them.
function wordOperators(encoded, positions, size) {
  const [glyphs] = encoded;
  let out = '';
  let hex = '';
  const flush = () => {
    if (hex) out += `<${hex}>`;
    hex = '';
  };
  for (let i = 0; i < glyphs.length; i++) {
    const { xAdvance, advanceWidth, xOffset, yOffset } = positions[i];
    if (xOffset || yOffset) {
      flush();
      // Close the array, raise the glyph, then go back to the line.
      out += ` ${figure(-xOffset)}] TJ ${figure((yOffset * size) / 1000)} Ts [<${glyphs[i]}> ${figure(xOffset)}] TJ 0 Ts [`;
    } else {
      hex += glyphs[i];
    }
    const kerning = xAdvance - advanceWidth;
    if (kerning) {
      flush();
      out += ` ${figure(-kerning)} `;
    }
  }
  flush();
  return out;
}

// Splits a stretch into words, each with the spaces that follow it (the
// pieces PDFKit shapes and caches on its own).
const WORDS = /[^ \t]*[ \t]*/g;

export function createLineWriter(doc, { faces, textColor }) {
  // Per face: the document's embedded font and its words already written.
  const embedded = new Map();
  const fontOf = (name) => {
    let entry = embedded.get(name);
    if (!entry) {
      const font = doc.font(faces.get(name))._font;
      entry = { font, words: new Map() };
      embedded.set(name, entry);
    }
    return entry;
  };
  const operatorsOf = (entry, word, size) => {
    const key = `${size}\u0000${word}`;
    let ops = entry.words.get(key);
    if (ops === undefined) {
      const encoded = entry.font.encode(word);
      ops = wordOperators(encoded, encoded[1], size);
      entry.words.set(key, ops);
    }
    return ops;
  };

  // stretches: [{ text, piece: { face, underline, link }, x, width }];
  // baseline: from the page's top; size: the font size in points.
  return function drawLine(stretches, baseline, size) {
    const pageHeight = doc.page.height;
    const fonts = doc.page.fonts;
    let out = `q 1 0 0 -1 0 ${figure(pageHeight)} cm BT 1 0 0 1 ${figure(stretches[0].x)} ${figure(pageHeight - baseline)} Tm`;
    let current = null;
    for (const stretch of stretches) {
      const entry = fontOf(stretch.piece.face);
      if (entry !== current) {
        current = entry;
        fonts[entry.font.id] ??= entry.font.ref();
        out += ` /${entry.font.id} ${figure(size)} Tf`;
      }
      out += ' [';
      WORDS.lastIndex = 0;
      for (let m = WORDS.exec(stretch.text); m && m[0]; m = WORDS.exec(stretch.text)) {
        out += operatorsOf(entry, m[0], size);
      }
      out += '] TJ';
    }
    doc.addContent(`${out} ET Q`);
    for (const { piece, x, width } of stretches) {
      if (!piece.underline && !piece.link) continue;
      const { font } = fontOf(piece.face);
      const top = baseline - (font.ascender / 1000) * size;
      const height = ((font.ascender - font.descender) / 1000) * size;
      if (piece.link) doc.link(x, top, width, height, piece.link);
      if (piece.underline) {
        const thickness = size < 10 ? 0.5 : Math.floor(size / 10);
        const y = top + height - thickness;
        doc.save().lineWidth(thickness).strokeColor(textColor).moveTo(x, y).lineTo(x + width, y).stroke().restore();
      }
    }
  };
}
