// CSV, OPML and Final Draft exports of a compiled manuscript: one row per
// section, structural ones included. The caller hands the conversion of a
// section's HTML to plain text.
import { escapeXml, escapeXmlAttribute } from './xml-escape.mjs';

const CSV_COLUMNS = ['id', 'parent_id', 'depth', 'type', 'title', 'text', 'front_matter', 'synopsis', 'notes'];

// Every section depth-first, with its parent's id, its depth and its text.
function collectRows(document, toText) {
  const rows = [];
  const walk = (sections, parentId, depth) => {
    for (const section of sections) {
      const row = { section, parentId, depth, text: String(toText(section.content) ?? '') };
      rows.push(row);
      walk(section.children || [], section.id, depth + 1);
    }
  };
  walk(document.sections, '', 0);
  return rows;
}

// A spreadsheet that opens the file reads a cell beginning with "=", "+",
// "-" or "@" as a formula (and one beginning with a tab or a carriage return
// as one once it trims it): such a cell is written after an apostrophe, which
// spreadsheets show as the cell's text and never as part of it.
const FORMULA_START = /^[=+\-@\t\r]/;
const neutralised = (text) => (FORMULA_START.test(text) ? `'${text}` : text);

const csvField = (value) => '"' + neutralised(String(value ?? '')).replace(/"/g, '""') + '"';
const csvRecord = (fields) => fields.map(csvField).join(',') + '\r\n';

function writeCsv(rows) {
  let out = csvRecord(CSV_COLUMNS);
  for (const { section, parentId, depth, text } of rows) {
    out += csvRecord([
      section.id, parentId, String(depth), section.type, section.title, text,
      section.frontMatter ? 'true' : 'false', section.synopsis ?? '', section.notes ?? '',
    ]);
  }
  return out;
}

function writeOpml(document, rows) {
  const textOf = new Map(rows.map((row) => [row.section, row.text]));
  const outline = (section) =>
    `<outline text="${escapeXmlAttribute(section.title)}" _note="${escapeXmlAttribute(textOf.get(section))}"`
    + ` zelto_id="${escapeXmlAttribute(section.id)}">${(section.children || []).map(outline).join('')}</outline>`;
  return '<?xml version="1.0" encoding="UTF-8"?><opml version="2.0"><head><title>'
    + escapeXml(document.title) + '</title></head><body>' + document.sections.map(outline).join('')
    + '</body></opml>';
}

const action = (text) => `<Paragraph Type="Action"><Text>${escapeXml(text)}</Text></Paragraph>`;

function writeFinalDraft(rows) {
  let paragraphs = '';
  for (const { section, text } of rows) {
    if (!section.structural && section.title) paragraphs += action(section.title);
    for (const piece of text.split(/\n+/)) if (piece) paragraphs += action(piece);
  }
  return '<?xml version="1.0" encoding="UTF-8"?><FinalDraft DocumentType="Script" Template="No" Version="1"><Content>'
    + paragraphs + '</Content></FinalDraft>';
}

// format: "csv", "opml" or "fdx"; toText(html) gives a section's plain text.
export function exportStructured(document, format, toText) {
  if (typeof toText !== 'function') throw new TypeError('A text converter is required');
  const rows = collectRows(document, toText);
  if (format === 'csv') return writeCsv(rows);
  if (format === 'opml') return writeOpml(document, rows);
  if (format === 'fdx') return writeFinalDraft(rows);
  throw new TypeError('Unsupported structured format: ' + format);
}
