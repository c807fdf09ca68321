// The export's worker: reads the sections' stored HTML and writes every
// format's file off the page's thread. It loads the document writers with
// their fonts when it starts and says so ({type: 'ready'} or {type:
// 'failed', error}). Every request carries an id; the worker reports its
// stages {type: 'stage', id, stage, fraction} and answers {type: 'done', id,
// ...} or {type: 'failed', id, error}. Requests:
// - {id, type: 'piece', index, piece}: a piece of the HTML of the section
//   `index` for the read request `id` that follows, as text or UTF-8 bytes;
//   no answer.
// - {id, type: 'read', count, text, bring}: reads each of the count
//   sections' HTML (a section no piece came for has no content) as the
//   editor's cleaning shows it, where it can (isReadableOffPage), and keeps
//   the readings as the reading `id` (only the last reading is kept).
//   Answers {summaries}: the readingSummary of each section read, null for
//   the others (the page reads those), and, when `bring`, {readings}: each
//   reading as JSON text.
// - {id, type: 'reading', reading, index, json}: the page's reading of a
//   section, kept with the reading `reading`; no answer.
// - {id, format, reading, title, sections, settings} for DOCX, EPUB, RTF and
//   PDF, each section {section, depth, index} naming its reading by index;
// - {id, format, reading, document} for the text formats, the compiled
//   manuscript whose sections' content is the index of their reading (or
//   empty); without `reading`, content is already the section's text (text
//   jobs need no document writers and do not wait for them).
// Answers {contentBase64}. The page stops a request by ending the worker.
// - {type: 'input'} and {type: 'drawn'}: the author's key or pointer press
//   reached the page, and the frame that shows it was drawn; the work
//   waits in between (see give-way.mjs). No id, no answer.
import { base64Pieces } from './base64.mjs';
import { withSectionContents, writeTextFormat } from './text-formats.mjs';
import { isReadableOffPage, readStoredHtml } from './stored-html.mjs';
import { readingSummary } from './semantic-content.mjs';
import { parse } from './html-parser.bundle.mjs';
import { createGiveWay, joinedGivingWay, stepThrough } from './give-way.mjs';

const describe = (error) => String((error && error.message) || error || 'unknown error');

const writers = import('./document-formats.bundle.mjs');
writers.then(
  () => self.postMessage({ type: 'ready' }),
  (error) => self.postMessage({ type: 'failed', error: describe(error) }),
);

// The work's pieces give way to the author's input.
const giveWay = createGiveWay();
const between = () => giveWay.between();

// How often the reading says how far it got.
const PROGRESS_MS = 100;

// The last reading: its id and the reading of each section by index.
let kept = { id: null, readings: [] };

const lostReading = () => new Error('The export lost what it read of the book. Export again.');

function readingAt(id, index) {
  const reading = kept.id === id ? kept.readings[index] : undefined;
  if (!reading) throw lostReading();
  return reading;
}

// Keeps a byte order mark at the start: it is part of the stored text.
const decoder = new TextDecoder('utf-8', { ignoreBOM: true });

// The pieces of the sections' HTML received so far, by request, then by section.
const received = new Map();

function receive({ id, index, piece }) {
  if (!received.has(id)) received.set(id, []);
  const pieces = received.get(id);
  (pieces[index] ??= []).push(typeof piece === 'string' ? piece : decoder.decode(piece));
}

async function read({ id, count, text, bring }) {
  const pieces = received.get(id) ?? [];
  received.delete(id);
  const contents = Array.from({ length: count }, (_, index) => pieces[index]?.join('') ?? null);
  const readings = [];
  kept = { id, readings };
  const summaries = [];
  const brought = [];
  let toldAt = performance.now();
  // A section at a time.
  function* sections() {
    for (const [index, html] of contents.entries()) {
      if (html === null || !isReadableOffPage(html)) {
        summaries.push(null);
        brought.push(null);
        continue;
      }
      const reading = readStoredHtml(parse, html, { text });
      readings[index] = reading;
      summaries.push(readingSummary(reading));
      if (bring) brought.push(JSON.stringify(reading));
      if (performance.now() - toldAt > PROGRESS_MS) {
        toldAt = performance.now();
        self.postMessage({ type: 'stage', id, stage: 'reading sections', fraction: (index + 1) / contents.length });
      }
      yield;
    }
  }
  await stepThrough(sections(), between);
  self.postMessage({ type: 'done', id, summaries, readings: bring ? brought : undefined });
}

// The compiled manuscript with each section's content, the index of its
// reading, replaced by the reading's text.
const withTexts = (document, id) =>
  withSectionContents(document, (section) => (section.content === '' ? '' : readingAt(id, section.content).text));

async function write(data) {
  const { id } = data;
  if (data.document) {
    const document = data.reading === undefined ? data.document : withTexts(data.document, data.reading);
    const bytes = new TextEncoder().encode(writeTextFormat(document, data.format));
    self.postMessage({ type: 'done', id, contentBase64: await joinedGivingWay(base64Pieces(bytes), between) });
    return;
  }
  const sections = data.sections.map(({ section, depth, index }) => ({
    section, depth, blocks: index === null ? [] : readingAt(data.reading, index).blocks,
  }));
  const { writeDocumentFile } = await writers;
  const onStage = (stage, fraction) => self.postMessage({ type: 'stage', id, stage, fraction });
  const bytes = await writeDocumentFile(data.title, data.format, sections, data.settings, onStage, between);
  onStage('encoding the file');
  self.postMessage({ type: 'done', id, contentBase64: await joinedGivingWay(base64Pieces(bytes), between) });
}

self.addEventListener('message', async ({ data }) => {
  const id = data && data.id;
  try {
    if (data?.type === 'input') {
      giveWay.input();
      return;
    }
    if (data?.type === 'drawn') {
      giveWay.drawn();
      return;
    }
    if (data?.type === 'piece') {
      receive(data);
      return;
    }
    if (data?.type === 'reading') {
      if (kept.id === data.reading) kept.readings[data.index] = JSON.parse(data.json);
      return;
    }
    if (data?.type === 'read') await read(data);
    else await write(data);
  } catch (error) {
    self.postMessage({ type: 'failed', id, error: describe(error) });
  }
});
