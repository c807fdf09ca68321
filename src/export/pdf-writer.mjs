// PDF through pdfmake: Roboto with Noto Sans Tamil for Tamil text, bold
// section titles, formatted runs with live links, the page size, margins,
// font colour and a page-colour background. Fonts are registered and opened
// once, when the module loads.
import pdfMake from 'pdfmake/build/pdfmake.js';
import robotoFiles from 'pdfmake/build/vfs_fonts.js';
import { create as openFont } from 'fontkit';
import { Buffer } from 'buffer';
import { tamilRegular, tamilBold } from './export-fonts-source.mjs';
import { documentLink, isHeadingBlock } from './document-layout.mjs';
import { createFontChooser, fontErrorText } from './pdf-fonts.mjs';

pdfMake.addVirtualFileSystem({
  ...robotoFiles,
  'NotoTamil-Regular.woff': tamilRegular,
  'NotoTamil-Bold.woff': tamilBold,
});
pdfMake.addFonts({
  NotoTamil: {
    normal: 'NotoTamil-Regular.woff',
    bold: 'NotoTamil-Bold.woff',
    italics: 'NotoTamil-Regular.woff',
    bolditalics: 'NotoTamil-Bold.woff',
  },
});
// Nothing in an export names a resource to fetch; refuse any all the same.
pdfMake.setUrlAccessPolicy(() => false);

const characterSet = (base64) => new Set(openFont(Buffer.from(base64, 'base64')).characterSet);
const robotoSet = characterSet(robotoFiles['Roboto-Regular.ttf']);
const tamilSet = characterSet(tamilRegular);
const splitByFont = createFontChooser([
  { name: 'Roboto', has: (cp) => robotoSet.has(cp) },
  { name: 'NotoTamil', has: (cp) => tamilSet.has(cp) },
]);

// One fragment (a run and its members) as fragments of one font each.
function fontFragments(fragment, sectionTitle) {
  let pieces;
  try {
    pieces = splitByFont(fragment.text);
  } catch (error) {
    if (error.codePoint === undefined) throw error;
    throw new Error(fontErrorText(error.codePoint, sectionTitle));
  }
  return pieces.map(({ font, text }) => ({ ...fragment, text, font }));
}

function runFragment(run) {
  const fragment = { text: String(run.text ?? '') };
  if (run.bold) fragment.bold = true;
  if (run.italics) fragment.italics = true;
  if (run.underline) fragment.decoration = 'underline';
  const link = documentLink(run.link);
  if (link) fragment.link = link;
  return fragment;
}

const plainItem = (text, title) => ({ text: fontFragments({ text }, title), margin: [0, 0, 0, 10] });

// sections: [{section, depth, paragraphs}] where paragraphs is null when the
// content goes as one plain text; plainText(section) gives that text.
// onStage(text, fraction) hears when the pages are laid out and drawn.
export async function writePdf(sections, layout, plainText, onStage = () => {}) {
  const content = [];
  for (const { section, paragraphs } of sections) {
    const title = section.title;
    if (title) {
      content.push({ text: fontFragments({ text: title }, title), bold: true, fontSize: 16, margin: [0, 12, 0, 6] });
    }
    if (paragraphs) {
      for (const block of paragraphs) {
        const heading = isHeadingBlock(block);
        content.push({
          text: block.runs.flatMap((run) => fontFragments(runFragment(run), title)),
          bold: heading,
          fontSize: heading ? 14 : 12,
          margin: [0, 0, 0, 10],
        });
      }
    } else {
      const text = plainText(section);
      if (text) content.push(plainItem(text, title));
    }
    if (section.synopsis) content.push(plainItem(section.synopsis, title));
    if (section.notes) content.push(plainItem(section.notes, title));
  }
  const { width, height, margins, textColor, pageColor } = layout;
  const definition = {
    content,
    pageSize: { width, height },
    pageMargins: [margins.left, margins.top, margins.right, margins.bottom],
    defaultStyle: { color: textColor },
    background: () => ({ canvas: [{ type: 'rect', x: 0, y: 0, w: width, h: height, color: pageColor }] }),
  };
  onStage('laying out pages');
  // pdfmake reports how much of the drawing is done; its layout goes before
  // any report. The figure is passed on once per whole per cent.
  let shown = -1;
  pdfMake.progressCallback = (fraction) => {
    const percent = Math.floor(fraction * 100);
    if (percent === shown) return;
    shown = percent;
    onStage('drawing pages', fraction);
  };
  try {
    return documentBytes(await pdfMake.createPdf(definition).getStream());
  } finally {
    pdfMake.progressCallback = undefined;
  }
}

// The finished document's bytes. pdfmake hands the document over as a stream
// whose pieces (tens of thousands for a long book) are all still queued, and
// the stream's own drain takes them one at a time from the front of its
// queue, which costs time in the square of their number. This stream's drain
// takes them in one pass instead, in the same order.
function documentBytes(stream) {
  if (Array.isArray(stream._buffer) && typeof stream._drain === 'function') {
    stream._drain = function drainInOnePass() {
      const queued = this._buffer;
      let taken = 0;
      while (this._flowing && taken < queued.length) this.emit('data', queued[taken++]);
      queued.splice(0, taken);
      if (this._flowing && this._finished && !this._endEmitted && queued.length === 0) {
        this._endEmitted = true;
        this.emit('end');
      }
    };
  }
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    stream.on('data', (chunk) => {
      chunks.push(chunk);
      size += chunk.length;
    });
    stream.on('end', () => {
      const bytes = new Uint8Array(size);
      let at = 0;
      for (const chunk of chunks) {
        bytes.set(chunk, at);
        at += chunk.length;
      }
      resolve(bytes);
    });
    stream.on('error', reject);
    stream.end();
  });
}
