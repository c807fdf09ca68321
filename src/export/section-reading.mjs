// A section's stored HTML read for an export a piece at a time, so that no
// piece holds the page long, however long the section: the HTML parsed
// inertly a stretch at a time, its nodes cleaned by the editor's own
// cleaning a few top-level siblings at a time (content holding only the
// editor's markup reads the same cleaned or not and is not cleaned), and
// each run of cleaned nodes read at once, without writing it out as HTML and
// parsing it again: into blocks of runs, and as the export needs, plain text
// or the HTML the Markdown conversion takes.
import { cleanEditorNodes, startInertParse } from '../app/model/text-content.js';
import { needsCleaning } from './section-content.mjs';
import { rawPlainText, semanticReader, tidyPlainText } from './semantic-content.mjs';
import { nodesForNextPiece, pieceEnd } from './text-pieces.mjs';

// Characters of HTML parsed in one piece (a few milliseconds).
const PARSE_PIECE = 32 * 1024;

// A generator that does one piece of the reading on each step and returns
// the section's reading: { blocks, warnings } as parseSemanticContent gives
// them for the cleaned HTML, with `text` (plainText's text) when wanted.text
// and `markup` (the cleaned HTML) when wanted.markup.
export function* readSection(html, wanted = {}) {
  const cleaning = needsCleaning(html);
  const parse = startInertParse(html);
  for (let at = 0; at < html.length;) {
    const end = pieceEnd(html, at, PARSE_PIECE);
    parse.write(html.slice(at, end));
    at = end;
    yield;
  }
  const body = parse.finish();
  const reader = semanticReader();
  const texts = [];
  const markup = [];
  let siblings = 8;
  while (body?.firstChild) {
    const started = performance.now();
    let piece = body.ownerDocument.createDocumentFragment();
    let taken = 0;
    for (; taken < siblings && body.firstChild; taken += 1) piece.appendChild(body.firstChild);
    if (cleaning) piece = cleanEditorNodes(piece);
    reader.read(piece.childNodes);
    if (wanted.markup && cleaning) {
      const holder = piece.ownerDocument.createElement('div');
      holder.append(piece);
      markup.push(holder.innerHTML);
    }
    if (wanted.text) texts.push(rawPlainText(piece));
    // The number of siblings in the next piece follows the time these took.
    siblings = nodesForNextPiece(performance.now() - started, taken);
    if (body.firstChild) yield;
  }
  const reading = reader.finish();
  if (wanted.text) reading.text = tidyPlainText(texts.join(''));
  // Content that needed no cleaning is its own cleaned HTML.
  if (wanted.markup) reading.markup = cleaning ? markup.join('') : html;
  return reading;
}
