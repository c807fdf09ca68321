// Word DOCX through the docx library: section titles as headings by depth,
// formatted runs in the font colour, live links, line breaks as real breaks,
// the page size, orientation, margins and background colour.
import {
  Document, ExternalHyperlink, HeadingLevel, Packer, PageOrientation, Paragraph, TextRun,
} from 'docx';
import { documentLink, isHeadingBlock, twips } from './document-layout.mjs';
import { xmlCharacters } from './xml-escape.mjs';

// One run as text runs: each line feed starts a new line with a break.
function textRuns(run, colour) {
  const format = {
    bold: run.bold ? true : undefined,
    italics: run.italics ? true : undefined,
    underline: run.underline ? { type: 'single' } : undefined,
    color: colour,
  };
  const runs = [];
  xmlCharacters(run.text).split('\n').forEach((piece, i) => {
    if (i > 0) runs.push(new TextRun({ ...format, text: piece, break: 1 }));
    else if (piece) runs.push(new TextRun({ ...format, text: piece }));
  });
  return runs;
}

function runChildren(run, colour) {
  const children = textRuns(run, colour);
  const link = documentLink(run.link);
  return link ? [new ExternalHyperlink({ link, children })] : children;
}

// sections: [{section, depth, paragraphs}]; layout: from pageLayout();
// onStage(text) hears when the document is packed.
export async function writeDocx(compiledTitle, sections, layout, onStage = () => {}) {
  const colour = layout.textColor.slice(1);
  const children = [];
  for (const { section, depth, paragraphs } of sections) {
    if (section.title) {
      children.push(new Paragraph({
        heading: depth === 0 ? HeadingLevel.HEADING_1 : HeadingLevel.HEADING_2,
        children: textRuns({ text: section.title }),
      }));
    }
    for (const block of paragraphs) {
      children.push(new Paragraph({
        ...(isHeadingBlock(block) ? { heading: HeadingLevel.HEADING_2 } : {}),
        children: block.runs.flatMap((run) => runChildren(run, colour)),
      }));
    }
    if (section.synopsis) children.push(new Paragraph({ children: textRuns({ text: section.synopsis }) }));
    if (section.notes) children.push(new Paragraph({ children: textRuns({ text: section.notes }) }));
  }
  const m = layout.margins;
  const document = new Document({
    title: xmlCharacters(compiledTitle),
    background: { color: layout.pageColor.slice(1) },
    sections: [{
      properties: {
        page: {
          size: {
            width: twips(layout.portrait.width),
            height: twips(layout.portrait.height),
            orientation: layout.landscape ? PageOrientation.LANDSCAPE : PageOrientation.PORTRAIT,
          },
          margin: { top: twips(m.top), right: twips(m.right), bottom: twips(m.bottom), left: twips(m.left) },
        },
      },
      children,
    }],
  });
  onStage('packing the file');
  return new Uint8Array(await Packer.toArrayBuffer(document));
}
