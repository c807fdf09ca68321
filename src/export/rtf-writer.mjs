// RTF, written by hand as pure ASCII: Times New Roman 12 pt in the font
// colour, bold section titles, bold/italic/underlined runs. Links keep their
// text only; the page colour cannot be written.
import { twips } from './document-layout.mjs';

// Escapes text for RTF: braces and backslashes get a backslash, a line feed
// becomes \line, everything outside printable ASCII a \u escape per UTF-16
// unit (signed, with "?" as the fallback character).
export function escapeRtf(text) {
  let out = '';
  const s = String(text ?? '');
  for (let i = 0; i < s.length; i++) {
    const unit = s.charCodeAt(i);
    if (unit === 0x5c || unit === 0x7b || unit === 0x7d) out += '\\' + s[i];
    else if (unit === 0x0a) out += '\\line ';
    else if (unit >= 32 && unit <= 126) out += s[i];
    else out += '\\u' + (unit > 32767 ? unit - 65536 : unit) + '?';
  }
  return out;
}

// One run: its marks as control words, and the one space that ends a control
// word only when there is one (after a bare "{" a space would be text).
function runRtf(run) {
  const marks = (run.bold ? '\\b' : '') + (run.italics ? '\\i' : '') + (run.underline ? '\\ul' : '');
  return '{' + marks + (marks ? ' ' : '') + escapeRtf(run.text) + '}';
}

// The file's text in pieces: its head, each paragraph, its end.
// sections: [{section, depth, paragraphs}] ; layout: from pageLayout().
export function* rtfPieces(sections, layout) {
  const colour = layout.textColor;
  const [red, green, blue] = [1, 3, 5].map((at) => parseInt(colour.slice(at, at + 2), 16));
  const m = layout.margins;
  yield '{\\rtf1\\ansi\\deff0\\uc1'
    + '{\\fonttbl{\\f0 Times New Roman;}}'
    + `{\\colortbl;\\red${red}\\green${green}\\blue${blue};}`
    + `\\paperw${twips(layout.width)}\\paperh${twips(layout.height)}`
    + `\\margl${twips(m.left)}\\margr${twips(m.right)}\\margt${twips(m.top)}\\margb${twips(m.bottom)}`
    + '\\f0\\fs24\\cf1 ';
  for (const { section, paragraphs } of sections) {
    yield '\\b ' + escapeRtf(section.title) + '\\b0\\par\n';
    for (const block of paragraphs) yield block.runs.map(runRtf).join('') + '\\par\n';
    if (section.synopsis) yield escapeRtf(section.synopsis) + '\\par\n';
    if (section.notes) yield escapeRtf(section.notes) + '\\par\n';
  }
  yield '}';
}

// The whole file's text (see rtfPieces).
export function writeRtf(sections, layout) {
  return [...rtfPieces(sections, layout)].join('');
}
