// Entry of the document-formats bundle, loaded on demand by the export
// dialog: the Markdown conversion (and the document writers).
export { convertMarkdown } from './markdown.mjs';
