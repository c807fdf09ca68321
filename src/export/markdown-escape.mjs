// The author's text as Markdown that every reader shows exactly as written:
// titles, the text of content and planning text (synopsis and notes) are all
// escaped by the one rule here.

// Characters that start markup anywhere in a line: emphasis, code, links,
// HTML tags, headings, block quotes, table cells and strikethrough.
const INLINE_MARKUP = /[\\`*_{}[\]<>#|~]/g;
// "&" only where it would start a character reference.
const REFERENCE = /&(?=#?[A-Za-z0-9]+;)/g;

// One line of text (no line breaks of its own) with every character that
// could start markup escaped; also the ones that start a list, a setext
// underline or a definition at the start of the line.
export function escapeMarkdownLine(text) {
  return String(text)
    .replace(INLINE_MARKUP, '\\$&')
    .replace(REFERENCE, '\\&')
    .replace(/^[-+=:]/, '\\$&')
    .replace(/^(\d+)([.)])/, '$1\\$2');
}

// A tab as a character reference, which every reader keeps as a tab (a
// literal one is white space that a reader may collapse or strip).
export const MARKDOWN_TAB = '&#9;';

// Text with line breaks (a synopsis, notes) as Markdown: lines escaped, each
// line break a hard break, each run of blank lines a paragraph break; tabs and
// the spaces that start a line are written as character references, so that
// no reader drops them or reads an indented code block.
export function markdownText(text) {
  const paragraphs = [];
  let lines = [];
  const endParagraph = () => {
    if (lines.length > 0) paragraphs.push(lines.join('  \n'));
    lines = [];
  };
  for (const line of String(text).split(/\r\n|\r|\n/)) {
    if (/^[ \t]*$/.test(line)) {
      endParagraph();
      continue;
    }
    const indent = /^ */.exec(line)[0].length;
    lines.push('&#32;'.repeat(indent) + escapeMarkdownLine(line.slice(indent)).replace(/\t/g, MARKDOWN_TAB));
  }
  endParagraph();
  return paragraphs.join('\n\n');
}
