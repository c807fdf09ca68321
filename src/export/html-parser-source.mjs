// The spec-compliant HTML parser the export's worker reads stored HTML with
// (no DOM there): parse5, bundled into /export/html-parser.bundle.mjs.
export { parse } from 'parse5';
