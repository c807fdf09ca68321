// Turns a book's manuscript into the detached, ordered tree of the sections an
// author chose to export. Every export writer reads only this tree.
//
// Reference material (the root sections and everything in them) never enters
// it; synopsis and notes only when asked for; no other item field ever does.

export const UNTITLED_BOOK = 'Untitled book';

const asText = (value) => (value === undefined || value === null ? '' : String(value));

// options: includeIds (list, absent or null selects everything), orderByParent
// (parent id -> wanted child order; '' orders the top level), includeSynopsis,
// includeNotes, frontMatterIds, cleanContent (stored HTML -> the HTML the
// editor shows; content is taken as stored without it). Throws a TypeError
// with the author-facing text.
export function compileManuscript(manuscript, options = {}) {
  if (!manuscript || !Array.isArray(manuscript.items)) throw new TypeError('Invalid manuscript');
  const opts = options || {};
  const selection = opts.includeIds === undefined || opts.includeIds === null
    ? null
    : new Set(Array.from(opts.includeIds, String));
  const frontMatter = new Set(Array.from(opts.frontMatterIds || [], String));
  const orderMap = opts.orderByParent || {};
  const clean = typeof opts.cleanContent === 'function' ? opts.cleanContent : (html) => html;
  const seen = new Set();
  const contentOf = (item) => {
    const stored = asText(item.content);
    return stored === '' ? '' : asText(clean(stored));
  };

  const walk = (items) => {
    const sections = [];
    for (const item of items) {
      if (!item || item.rootSection || (item.type !== 'folder' && item.type !== 'scene')) continue;
      const id = asText(item.id);
      if (id === '' || seen.has(id)) throw new TypeError('Sections must have unique IDs');
      seen.add(id);
      const children = orderSections(walk(Array.isArray(item.children) ? item.children : []), orderEntry(orderMap, id));
      const selected = selection === null || selection.has(id);
      if (!selected && children.length === 0) continue;
      if (selected) {
        const section = {
          id,
          type: item.type,
          title: asText(item.title),
          content: contentOf(item),
          structural: false,
          frontMatter: frontMatter.has(id),
          children,
        };
        if (opts.includeSynopsis) section.synopsis = asText(item.synopsis);
        if (opts.includeNotes) section.notes = asText(item.notes);
        sections.push(section);
      } else {
        sections.push({ id, type: item.type, title: '', content: '', structural: true, frontMatter: false, children });
      }
    }
    return sections;
  };

  const sections = orderSections(walk(manuscript.items), orderEntry(orderMap, ''));
  if (selection !== null) {
    for (const id of Array.from(opts.includeIds, String)) {
      if (!seen.has(id)) throw new TypeError('Unknown section: ' + id);
    }
  }
  if (sections.length === 0) throw new TypeError('Select at least one section');
  const title = asText(manuscript.title);
  return { version: 1, title: title === '' ? UNTITLED_BOOK : title, sections };
}

function orderEntry(orderMap, parentId) {
  if (orderMap instanceof Map) return orderMap.get(parentId);
  return Object.prototype.hasOwnProperty.call(orderMap, parentId) ? orderMap[parentId] : undefined;
}

// The sections named by the entry come first, in its order; the rest follow
// in walk order. The entry may name only sections of this very list, once each.
function orderSections(sections, entry) {
  if (entry === undefined || entry === null) return sections;
  if (!Array.isArray(entry)) throw new TypeError('Invalid section order');
  const byId = new Map(sections.map((section) => [section.id, section]));
  const listed = new Set();
  for (const raw of entry) {
    const id = asText(raw);
    if (listed.has(id) || !byId.has(id)) throw new TypeError('Invalid section order');
    listed.add(id);
  }
  return [...Array.from(listed, (id) => byId.get(id)), ...sections.filter((section) => !listed.has(section.id))];
}
