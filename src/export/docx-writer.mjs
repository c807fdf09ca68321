// Word DOCX: section titles as headings by depth, formatted runs in the font
// colour, live links, line breaks as real breaks, the page size,
// orientation, margins and background colour. The docx library writes the
// package (styles, settings, properties, relationships) around the body,
// which is written here as text: a long book has tens of thousands of runs,
// and the library's objects for each of them cost seconds.
import { Document, Packer } from 'docx';
import { documentLink, isHeadingBlock, twips } from './document-layout.mjs';
import { escapeXml, xmlCharacters } from './xml-escape.mjs';

const W_NS = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main';
const R_NS = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
const HYPERLINK = `${R_NS}/hyperlink`;
// The relationship's target mode of a link outside the package.
const EXTERNAL = 'External';

// A run's properties as the library writes them for the same options.
function runProperties(run, colour) {
  const parts = [];
  if (run.bold) parts.push('<w:b/><w:bCs/>');
  if (run.italics) parts.push('<w:i/><w:iCs/>');
  if (colour) parts.push(`<w:color w:val="${colour}"/>`);
  if (run.underline) parts.push('<w:u w:val="single"/>');
  return parts.length ? `<w:rPr>${parts.join('')}</w:rPr>` : '';
}

const textElement = (text) => `<w:t xml:space="preserve">${escapeXml(text)}</w:t>`;

// One run as text runs: each line feed starts a new run with a break.
function textRuns(out, run, colour) {
  const properties = runProperties(run, colour);
  String(run.text ?? '').split('\n').forEach((piece, i) => {
    if (i > 0) out.push(`<w:r>${properties}<w:br/>${textElement(piece)}</w:r>`);
    else if (piece) out.push(`<w:r>${properties}${textElement(piece)}</w:r>`);
  });
}

function paragraph(out, style, fill) {
  const start = out.length;
  out.push(style ? `<w:p><w:pPr><w:pStyle w:val="${style}"/></w:pPr>` : '<w:p>');
  fill();
  if (!style && out.length === start + 1) out[start] = '<w:p/>';
  else out.push('</w:p>');
}

// The body's XML; links(target) gives the relationship id of a link.
function bodyXml(sections, layout, links) {
  const colour = layout.textColor.slice(1);
  const out = [];
  for (const { section, depth, paragraphs } of sections) {
    if (section.title) {
      paragraph(out, depth === 0 ? 'Heading1' : 'Heading2', () => textRuns(out, { text: section.title }));
    }
    for (const block of paragraphs) {
      paragraph(out, isHeadingBlock(block) ? 'Heading2' : null, () => {
        for (const run of block.runs) {
          const link = documentLink(run.link);
          if (!link) {
            textRuns(out, run, colour);
            continue;
          }
          const open = `<w:hyperlink w:history="1" r:id="${links(link)}"`;
          const before = out.length;
          out.push(`${open}>`);
          textRuns(out, run, colour);
          if (out.length === before + 1) out[before] = `${open}/>`;
          else out.push('</w:hyperlink>');
        }
      });
    }
    if (section.synopsis) paragraph(out, null, () => textRuns(out, { text: section.synopsis }));
    if (section.notes) paragraph(out, null, () => textRuns(out, { text: section.notes }));
  }
  return out.join('');
}

function sectionXml(layout) {
  const m = layout.margins;
  return `<w:sectPr><w:pgSz w:w="${twips(layout.width)}" w:h="${twips(layout.height)}" w:orient="${layout.landscape ? 'landscape' : 'portrait'}"/>`
    + `<w:pgMar w:top="${twips(m.top)}" w:right="${twips(m.right)}" w:bottom="${twips(m.bottom)}" w:left="${twips(m.left)}" w:header="708" w:footer="708" w:gutter="0"/>`
    + '<w:pgNumType/><w:docGrid w:linePitch="360"/></w:sectPr>';
}

// sections: [{section, depth, paragraphs}]; layout: from pageLayout();
// onStage(text) hears when the document is packed.
export async function writeDocx(compiledTitle, sections, layout, onStage = () => {}) {
  const document = new Document({
    title: xmlCharacters(compiledTitle),
    background: { color: layout.pageColor.slice(1) },
    sections: [{ children: [] }],
  });
  // One relationship for each link target, in the order first met.
  const linkIds = new Map();
  const links = (target) => {
    if (!linkIds.has(target)) {
      // The library writes a relationship's id as "rId" and the id given.
      const id = `Link${linkIds.size + 1}`;
      linkIds.set(target, `rId${id}`);
      document.Document.Relationships.addRelationship(id, HYPERLINK, target, EXTERNAL);
    }
    return linkIds.get(target);
  };
  const xml = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    + `<w:document xmlns:w="${W_NS}" xmlns:r="${R_NS}">`
    + `<w:background w:color="${layout.pageColor.slice(1)}"/>`
    + `<w:body>${bodyXml(sections, layout, links)}${sectionXml(layout)}</w:body></w:document>`;
  onStage('packing the file');
  return new Uint8Array(await Packer.toArrayBuffer(document, undefined, [{ path: 'word/document.xml', data: xml }]));
}
