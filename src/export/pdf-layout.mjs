// Line breaking and page breaking of the PDF writer, over the fonts' own
// measures. Lines break at spaces, and at every line feed; a word wider than
// the line breaks between its characters wherever it must. Everything here is
// linear in the text's length: a word is measured once, and a word too long
// for any line is measured character by character from a cache per font.
//
// A block: { pieces: [{ text, face, underline, link }], size, before, after },
// where face names a font and size is in points; before and after are the
// space above and below the block. The measures come from fonts:
//   width(face, size, text)  the advance of the text in points
//   ascent(face, size)       the height above the baseline
//   lineHeight(face, size)   the line's height in points
// The page: { width, height, margins: { top, right, bottom, left } }.
// The sink hears page() at the start of every page, line(stretches,
// baseline, size) for every line that has text to draw (stretches
// [{ text, piece, x, width }] of one style each, left to right; baseline the
// distance from the page's top), and blockDone() after each block.
// layoutSteps does the same a block at a time: a generator that stops after
// each block.

import { graphemes } from './graphemes.mjs';

const BREAKS = /(\n)|([ \t]+)|([^ \t\n]+)/g;
// A word up to this length is measured whole (the font's shaping and kerning
// included); a longer one by its characters, as it may have to be cut.
const WHOLE_WORD = 64;

const sameStyle = (a, b) => a.face === b.face && a.underline === b.underline && a.link === b.link;

export function layoutBlocks(blocks, page, fonts, sink) {
  const layout = createLayout(page, fonts, sink);
  for (const block of blocks) layout.block(block);
  layout.end();
}

export function* layoutSteps(blocks, page, fonts, sink) {
  const layout = createLayout(page, fonts, sink);
  for (const block of blocks) {
    layout.block(block);
    yield;
  }
  layout.end();
}

// The layout of one document: block(block) lays out the next block, end()
// finishes the document.
function createLayout(page, fonts, sink) {
  const { width: pageWidth, height: pageHeight, margins } = page;
  const left = margins.left;
  const lineWidth = pageWidth - margins.left - margins.right;
  const bottom = pageHeight - margins.bottom;
  const segmenter = new Intl.Segmenter(undefined, { granularity: 'grapheme' });
  const characterWidths = new Map();
  let y = 0;
  let started = false;

  const newPage = () => {
    sink.page();
    started = true;
    y = margins.top;
  };

  // The width of one character (grapheme cluster), from the cache.
  const characterWidth = (piece, size, character) => {
    const key = `${piece.face}\u0000${size}\u0000${character}`;
    let width = characterWidths.get(key);
    if (width === undefined) {
      width = fonts.width(piece.face, size, character);
      characterWidths.set(key, width);
    }
    return width;
  };
  const wordWidth = (piece, size, text) => {
    if (text.length <= WHOLE_WORD) return fonts.width(piece.face, size, text);
    let width = 0;
    for (const character of graphemes(segmenter, text)) width += characterWidth(piece, size, character);
    return width;
  };

  const layBlock = (block) => {
    const size = block.size;
    // A line: stretches { text, piece, width } of one style each, ready to draw.
    let line = [];
    let used = 0;
    // Spaces met after the line's last word: drawn only when a word follows
    // on the same line.
    let spaces = [];
    let spacesWidth = 0;
    // The word being read: parts of one style each, with no break between.
    let word = [];
    let wordSize = 0;

    const append = (piece, text, width) => {
      const last = line[line.length - 1];
      if (last && sameStyle(last.piece, piece)) {
        last.text += text;
        last.width += width;
      } else {
        line.push({ text, piece, width });
      }
      used += width;
    };
    const endLine = (fallbackPiece) => {
      const pieces = line.length > 0 ? line.map((s) => s.piece) : [fallbackPiece];
      let ascent = 0;
      let height = 0;
      for (const piece of pieces) {
        ascent = Math.max(ascent, fonts.ascent(piece.face, size));
        height = Math.max(height, fonts.lineHeight(piece.face, size));
      }
      // A line goes on the next page when it does not fit, unless it is the
      // first of its page (a page smaller than a line still takes one).
      if (!started || (y + height > bottom && y > margins.top)) newPage();
      let x = left;
      for (const stretch of line) {
        stretch.x = x;
        x += stretch.width;
      }
      if (line.length > 0) sink.line(line, y + ascent, size);
      y += height;
      line = [];
      used = 0;
      spaces = [];
      spacesWidth = 0;
    };
    // A word too wide for any line, cut between its characters.
    const cutWord = () => {
      for (const part of word) {
        for (const character of graphemes(segmenter, part.text)) {
          const width = characterWidth(part.piece, size, character);
          if (used + width > lineWidth && line.length > 0) endLine(part.piece);
          append(part.piece, character, width);
        }
      }
    };
    const placeWord = () => {
      if (word.length === 0) return;
      if (line.length > 0 && used + spacesWidth + wordSize > lineWidth) endLine(word[0].piece);
      if (line.length === 0 && used + spacesWidth + wordSize > lineWidth) {
        // Spaces that begin a line keep their place only before a word that fits.
        spaces = [];
        spacesWidth = 0;
        cutWord();
      } else {
        for (const space of spaces) append(space.piece, space.text, space.width);
        for (const part of word) append(part.piece, part.text, part.width);
      }
      spaces = [];
      spacesWidth = 0;
      word = [];
      wordSize = 0;
    };

    if (!started) newPage();
    y += block.before;
    let lastPiece = null;
    // Whether the line being read holds anything, spaces included: a
    // paragraph of spaces is one empty line, one of nothing is no line.
    let lineHasContent = false;
    for (const piece of block.pieces) {
      lastPiece = piece;
      BREAKS.lastIndex = 0;
      for (let m = BREAKS.exec(piece.text); m; m = BREAKS.exec(piece.text)) {
        if (m[1]) {
          placeWord();
          endLine(piece);
          lineHasContent = false;
        } else if (m[2]) {
          placeWord();
          const width = fonts.width(piece.face, size, m[2]);
          spaces.push({ text: m[2], piece, width });
          spacesWidth += width;
          lineHasContent = true;
        } else {
          const width = wordWidth(piece, size, m[3]);
          word.push({ text: m[3], piece, width });
          wordSize += width;
          lineHasContent = true;
        }
      }
    }
    placeWord();
    if (line.length > 0 || lineHasContent) endLine(lastPiece);
    y += block.after;
    sink.blockDone?.();
  };
  const end = () => {
    if (!started) newPage();
  };
  return { block: layBlock, end };
}
