// EPUB 3, written by hand and packed with JSZip: one XHTML file per section,
// a navigation document and the package document. Every text written into
// the markup is XML-escaped; blank titles get readable fallbacks so that no
// required title is ever empty.
import JSZip from 'jszip';
import { escapeXml } from './xml-escape.mjs';
import { documentLink, isHeadingBlock, titleOr } from './document-layout.mjs';

const XHTML = 'http://www.w3.org/1999/xhtml';
const OPS = 'http://www.idpf.org/2007/ops';
const OPF = 'http://www.idpf.org/2007/opf';
const DC = 'http://purl.org/dc/elements/1.1/';
const XML_DECL = '<?xml version="1.0" encoding="UTF-8"?>';

const text = escapeXml;

function runMarkup(run) {
  let out = text(run.text).split('\n').join('<br/>');
  if (run.bold) out = `<strong>${out}</strong>`;
  if (run.italics) out = `<em>${out}</em>`;
  if (run.underline) out = `<span style="text-decoration:underline">${out}</span>`;
  const link = documentLink(run.link);
  if (link) out = `<a href="${text(link)}">${out}</a>`;
  return out;
}

// Planning text (a synopsis, notes) as the author wrote it: each run of
// blank lines ends a paragraph, each other line break is a break inside one.
function planningMarkup(value) {
  let out = '';
  let lines = [];
  const endParagraph = () => {
    if (lines.length > 0) out += `<p>${lines.map(text).join('<br/>')}</p>`;
    lines = [];
  };
  for (const line of String(value).split(/\r\n|\r|\n/)) {
    if (/^[ \t]*$/.test(line)) endParagraph();
    else lines.push(line);
  }
  endParagraph();
  return out;
}

function sectionBody(section, paragraphs, rich) {
  let out = '';
  if (rich) {
    for (const block of paragraphs) {
      const tag = isHeadingBlock(block) ? 'h2' : 'p';
      out += `<${tag}>${block.runs.map(runMarkup).join('')}</${tag}>`;
    }
  } else {
    for (const block of paragraphs) out += `<p>${text(block.runs[0]?.text ?? '')}</p>`;
  }
  if (section.synopsis) out += planningMarkup(section.synopsis);
  if (section.notes) out += planningMarkup(section.notes);
  return out;
}

// The current UTC time as 2026-01-31T12:00:00Z.
const modifiedStamp = (now) => now.toISOString().replace(/\.\d+Z$/, 'Z');

// sections: [{section, depth, paragraphs}]; rich: whether paragraphs came
// from the rich conversion. Returns the archive's bytes.
export async function writeEpub(compiledTitle, sections, rich, { uuid = crypto.randomUUID(), now = new Date() } = {}) {
  const bookTitle = titleOr(compiledTitle, 'Untitled book');
  const zip = new JSZip();
  zip.file('mimetype', 'application/epub+zip', { compression: 'STORE' });
  zip.file('META-INF/container.xml', XML_DECL
    + '<container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>'
    + '<rootfile full-path="OEBPS/package.opf" media-type="application/oebps-package+xml"/>'
    + '</rootfiles></container>');
  let entries = '';
  let items = '';
  let itemrefs = '';
  sections.forEach(({ section, paragraphs }, i) => {
    const head = titleOr(section.title, bookTitle);
    zip.file(`OEBPS/section${i}.xhtml`, XML_DECL
      + `<html xmlns="${XHTML}"><head><title>${text(head)}</title></head>`
      + `<body><h1>${text(section.title)}</h1>${sectionBody(section, paragraphs, rich)}</body></html>`);
    entries += `<li><a href="section${i}.xhtml">${text(titleOr(section.title, 'Untitled section'))}</a></li>`;
    items += `<item id="s${i}" href="section${i}.xhtml" media-type="application/xhtml+xml"/>`;
    itemrefs += `<itemref idref="s${i}"/>`;
  });
  zip.file('OEBPS/nav.xhtml', XML_DECL
    + `<html xmlns="${XHTML}" xmlns:epub="${OPS}"><head><title>Contents</title></head>`
    + `<body><nav epub:type="toc" id="toc"><h1>Contents</h1><ol>${entries}</ol></nav></body></html>`);
  zip.file('OEBPS/package.opf', XML_DECL
    + `<package xmlns="${OPF}" version="3.0" unique-identifier="book-id"><metadata xmlns:dc="${DC}">`
    + `<dc:identifier id="book-id">urn:uuid:${uuid}</dc:identifier><dc:title>${text(bookTitle)}</dc:title>`
    + `<dc:language>und</dc:language><meta property="dcterms:modified">${modifiedStamp(now)}</meta></metadata>`
    + `<manifest><item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>${items}</manifest>`
    + `<spine>${itemrefs}</spine></package>`);
  return zip.generateAsync({ type: 'uint8array', compression: 'DEFLATE' });
}
