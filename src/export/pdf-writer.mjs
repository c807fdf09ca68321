// PDF through PDFKit, laid out here (pdf-layout.mjs) over the fonts' own
// measures: Roboto with Noto Sans Tamil for Tamil text, bold section titles,
// formatted runs with live links, the page size, margins, font colour and a
// page-colour background. The fonts are opened once, when the module loads;
// each document embeds the part of them it uses.
import PDFDocument from 'pdfkit';
import { create as openFont } from 'fontkit';
import {
  robotoRegular, robotoMedium, robotoItalic, robotoMediumItalic, tamilRegular, tamilBold,
} from './pdf-font-files.mjs';
import { documentLink, isHeadingBlock } from './document-layout.mjs';
import { createFontChooser, fontErrorText } from './pdf-fonts.mjs';
import { layoutSteps } from './pdf-layout.mjs';
import { stepThrough } from './give-way.mjs';
import { createLineWriter } from './pdf-line-writer.mjs';

const roboto = {
  normal: openFont(robotoRegular),
  bold: openFont(robotoMedium),
  italics: openFont(robotoItalic),
  bolditalics: openFont(robotoMediumItalic),
};
const tamil = { normal: openFont(tamilRegular), bold: openFont(tamilBold) };
tamil.italics = tamil.normal;
tamil.bolditalics = tamil.bold;
// The faces by the names the layout knows them by: family and style.
const FACES = new Map();
for (const [family, faces] of Object.entries({ Roboto: roboto, NotoTamil: tamil })) {
  for (const [style, face] of Object.entries(faces)) FACES.set(`${family} ${style}`, face);
}

const robotoSet = new Set(roboto.normal.characterSet);
const tamilSet = new Set(tamil.normal.characterSet);
const splitByFont = createFontChooser([
  { name: 'Roboto', has: (cp) => robotoSet.has(cp) },
  { name: 'NotoTamil', has: (cp) => tamilSet.has(cp) },
]);

const TITLE = { size: 16, before: 12, after: 6, bold: true };
const PARAGRAPH = { size: 12, before: 0, after: 10, bold: false };
const HEADING = { size: 14, before: 0, after: 10, bold: true };

const styleOf = (bold, italics) => (bold ? (italics ? 'bolditalics' : 'bold') : (italics ? 'italics' : 'normal'));

// One run (text and marks) as pieces of one font each, ready for the layout.
function runPieces(run, blockBold, sectionTitle, out) {
  let parts;
  try {
    parts = splitByFont(run.text);
  } catch (error) {
    if (error.codePoint === undefined) throw error;
    throw new Error(fontErrorText(error.codePoint, sectionTitle));
  }
  const style = styleOf(blockBold || Boolean(run.bold), Boolean(run.italics));
  const underline = Boolean(run.underline);
  const link = run.link ? documentLink(run.link) : null;
  for (const { font, text } of parts) out.push({ text, face: `${font} ${style}`, underline, link });
}

function block(runs, kind, sectionTitle) {
  const pieces = [];
  for (const run of runs) runPieces({ ...run, text: String(run.text ?? '') }, kind.bold, sectionTitle, pieces);
  return { pieces, size: kind.size, before: kind.before, after: kind.after };
}

// The blocks of the whole document, in order: titles, content, planning.
function documentBlocks(sections, plainText) {
  const blocks = [];
  for (const { section, paragraphs } of sections) {
    const title = section.title;
    if (title) blocks.push(block([{ text: title }], TITLE, title));
    if (paragraphs) {
      for (const paragraph of paragraphs) blocks.push(block(paragraph.runs, isHeadingBlock(paragraph) ? HEADING : PARAGRAPH, title));
    } else {
      const text = plainText(section);
      if (text) blocks.push(block([{ text }], PARAGRAPH, title));
    }
    if (section.synopsis) blocks.push(block([{ text: section.synopsis }], PARAGRAPH, title));
    if (section.notes) blocks.push(block([{ text: section.notes }], PARAGRAPH, title));
  }
  return blocks;
}

// A document whose bytes are kept as they are written, in one list (the
// document writes its first bytes while it is being made).
class CollectedDocument extends PDFDocument {
  push(chunk) {
    if (chunk === null) this.finished = true;
    else (this.collected ??= []).push(chunk);
    return true;
  }

  bytes() {
    let size = 0;
    for (const chunk of this.collected) size += chunk.length;
    const out = new Uint8Array(size);
    let at = 0;
    for (const chunk of this.collected) {
      out.set(chunk, at);
      at += chunk.length;
    }
    return out;
  }
}

// Each face's vertical measures per point of size.
const METRICS = new Map([...FACES].map(([name, face]) => [name, {
  ascent: face.ascent / face.unitsPerEm,
  lineHeight: (face.ascent - face.descent + face.lineGap) / face.unitsPerEm,
}]));

// The measures the layout asks for: the fonts' own, and each word's width
// as the document shapes it (PDFKit keeps the shaping, which drawing reuses),
// kept per face and size.
function measures(doc) {
  const widths = new Map();
  return {
    width: (face, size, text) => {
      let bySize = widths.get(face);
      if (!bySize) widths.set(face, (bySize = new Map()));
      let known = bySize.get(size);
      if (!known) bySize.set(size, (known = new Map()));
      let width = known.get(text);
      if (width === undefined) {
        width = doc.font(FACES.get(face)).fontSize(size).widthOfString(text);
        known.set(text, width);
      }
      return width;
    },
    ascent: (face, size) => METRICS.get(face).ascent * size,
    lineHeight: (face, size) => METRICS.get(face).lineHeight * size,
  };
}

// sections: [{section, depth, paragraphs}] where paragraphs is null when the
// content goes as one plain text; plainText(section) gives that text.
// onStage(text, fraction) hears when the pages are laid out and drawn;
// between() is called between blocks and answers nothing or a promise to
// wait for before the next.
export async function writePdf(sections, layout, plainText, onStage = () => {}, between = () => undefined) {
  onStage('laying out pages');
  const blocks = documentBlocks(sections, plainText);
  const { width, height, margins, textColor, pageColor } = layout;
  const doc = new CollectedDocument({ autoFirstPage: false, font: null });
  const page = {
    size: [width, height],
    margins: { top: margins.top, right: margins.right, bottom: margins.bottom, left: margins.left },
  };
  // The share of blocks drawn, passed on once per whole per cent.
  let shown = -1;
  let drawn = 0;
  const report = () => {
    const percent = blocks.length ? Math.floor((drawn / blocks.length) * 100) : 100;
    if (percent === shown) return;
    shown = percent;
    onStage('drawing pages', percent / 100);
  };
  const sink = {
    blockDone() {
      drawn += 1;
      report();
    },
    page() {
      doc.addPage(page);
      doc.rect(0, 0, width, height).fill(pageColor);
      doc.fillColor(textColor);
    },
    line: createLineWriter(doc, { faces: FACES, textColor }),
  };
  report();
  await stepThrough(layoutSteps(blocks, { width, height, margins }, measures(doc), sink), between);
  doc.end();
  if (!doc.finished) throw new Error('The PDF was not finished.');
  return doc.bytes();
}
