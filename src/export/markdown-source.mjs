// Entry of the Markdown bundle, loaded on demand by the export dialog: the
// editor HTML to Markdown conversion. Turndown reads a DOM, so it runs on the
// page, one section at a time. Bundled at build time with Turndown.
export { convertMarkdown, convertMarkdownInPieces } from './markdown.mjs';
