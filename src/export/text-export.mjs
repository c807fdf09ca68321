// Plain text, Markdown and MultiMarkdown exports of a compiled manuscript.
// The caller hands the conversion of a section's HTML to text.

const FORMATS = new Set(['txt', 'md', 'multimarkdown']);

const oneLine = (text) => text.replace(/[\r\n]+/g, ' ');

// A title as Markdown heading text: every character that could start markup
// is escaped, so the heading reads exactly as the title. "#" is escaped too
// (a title ending in "#" would lose it as a closing sequence), and so are "&"
// starting an entity and "<" starting a tag.
export function markdownTitle(title) {
  return oneLine(title)
    .replace(/[\\`*_{}[\]<>#]/g, '\\$&')
    .replace(/&(?=#?[A-Za-z0-9]+;)/g, '\\&');
}

// format: "txt", "md" or "multimarkdown"; convert(html, format) gives a
// section's text. Returns the file's text.
export function exportText(document, format, convert) {
  if (!FORMATS.has(format)) throw new TypeError('Unsupported text format');
  if (typeof convert !== 'function') throw new TypeError('A content converter is required');
  const markdown = format !== 'txt';
  const parts = [];
  if (format === 'multimarkdown') parts.push('Title: ' + oneLine(String(document.title)));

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
        if (section.synopsis) parts.push(section.synopsis);
        if (section.notes) parts.push(section.notes);
      }
      walk(section.children || [], depth + 1);
    }
  };
  walk(document.sections, 0);
  return parts.join('\n\n') + '\n';
}
