// The one XML escaping of every value written into an export's XML (OPML,
// Final Draft, EPUB). The result is always well-formed XML text: markup
// characters become entities, and characters XML cannot hold at all (the
// control characters other than tab, line feed and carriage return, and the
// non-characters U+FFFE and U+FFFF) become U+FFFD.

const MARKUP = /[&<>"']/g;
const ENTITIES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&apos;' };
// A lone surrogate cannot be encoded either; it becomes U+FFFD as well.
const NOT_XML = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;
// Whether a text may hold such a character: a plain character class, which
// every engine runs fast, where NOT_XML's look-behind is slow in some; most
// texts hold none, and are taken as they are.
const MAYBE_NOT_XML = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uD800-\uDFFF\uFFFE\uFFFF]/;
const MAYBE_MARKUP_OR_NOT_XML = /[&<>"'\u0000-\u0008\u000B\u000C\u000E-\u001F\uD800-\uDFFF\uFFFE\uFFFF]/;

// Text with every character XML cannot hold replaced by U+FFFD, for writers
// whose library escapes the markup characters itself (the DOCX title).
export function xmlCharacters(value) {
  const text = value === undefined || value === null ? '' : String(value);
  return MAYBE_NOT_XML.test(text) ? text.replace(NOT_XML, '\uFFFD') : text;
}

export function escapeXml(value) {
  const text = value === undefined || value === null ? '' : String(value);
  if (!MAYBE_MARKUP_OR_NOT_XML.test(text)) return text;
  return text.replace(MARKUP, (c) => ENTITIES[c]).replace(NOT_XML, '\uFFFD');
}

// For attribute values: an XML reader turns a raw tab, line feed or carriage
// return in an attribute into a space, so they are written as references.
const ATTRIBUTE_WHITE_SPACE = /[\t\n\r]/g;
const REFERENCES = { '\t': '&#9;', '\n': '&#10;', '\r': '&#13;' };

export function escapeXmlAttribute(value) {
  return escapeXml(value).replace(ATTRIBUTE_WHITE_SPACE, (c) => REFERENCES[c]);
}
