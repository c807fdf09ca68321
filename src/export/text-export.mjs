// Plain text, Markdown and MultiMarkdown exports of a compiled manuscript.
// The caller hands the conversion of a section's HTML to text.
import { escapeMarkdownLine, markdownText } from './markdown-escape.mjs';

const FORMATS = new Set(['txt', 'md', 'multimarkdown']);

const oneLine = (text) => text.replace(/[\r\n]+/g, ' ');

// A title as Markdown heading text: every character that could start markup
// is escaped, so the heading reads exactly as the title. "#" is escaped too
// (a title ending in "#" would lose it as a closing sequence), and so are "&"
// starting an entity and "<" starting a tag.
export const markdownTitle = (title) => escapeMarkdownLine(oneLine(title));

// format: "txt", "md" or "multimarkdown"; convert(html, format) gives a
// section's text. Returns the file's text.
export function exportText(document, format, convert) {
  if (!FORMATS.has(format)) throw new TypeError('Unsupported text format');
  if (typeof convert !== 'function') throw new TypeError('A content converter is required');
  const markdown = format !== 'txt';
  const parts = [];
  // The title line is read as Markdown by readers without metadata: its
  // text is escaped as the headings are.
  if (format === 'multimarkdown') parts.push('Title: ' + markdownTitle(String(document.title)));

  const walk = (sections, depth) => {
    for (const section of sections) {
      if (!section.structural) {
        if (section.title) {
          parts.push(markdown ? '#'.repeat(Math.min(depth + 1, 6)) + ' ' + markdownTitle(section.title) : oneLine(section.title));
        }
        if (section.content) {
          const text = convert(section.content, format);
          if (text) parts.push(text);
        }
        // Planning text is the author's plain text: as it stands in plain
        // text, escaped like every other text (line breaks kept) in Markdown.
        for (const planning of [section.synopsis, section.notes]) {
          const text = planning && markdown ? markdownText(planning) : planning;
          if (text) parts.push(text);
        }
      }
      walk(section.children || [], depth + 1);
    }
  };
  walk(document.sections, 0);
  return parts.join('\n\n') + '\n';
}
