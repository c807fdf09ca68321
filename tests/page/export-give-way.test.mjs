// The export's worker gives way to the author's input: it waits between
// pieces of its work while the frame of a key or pointer press is drawn,
// goes on where it stopped, and writes the very same file.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { ALERT_MS, createGiveWay, FRAME_WAIT_MS, IDLE_LOOK_MS, LOOK_MS } from '../../src/export/give-way.mjs';
import { base64Pieces, toBase64 } from '../../src/export/base64.mjs';
import { loadDocumentFormats, RICH } from './document-fixture.mjs';
import { startApp, closeBrowser } from './harness.mjs';
import { DRIVE_OFF } from './page-helpers.mjs';

after(closeBrowser);

const settle = () => new Promise((resolve) => setImmediate(resolve));

// A giving way on a clock the test moves, whose looks and waits it sees.
function standIn() {
  let now = 0;
  const log = [];
  const waits = [];
  const way = createGiveWay({
    clock: () => now,
    look: async () => { log.push(`look at ${now}`); },
    wait: (ms) => new Promise((resolve) => { log.push(`wait ${ms}`); waits.push(resolve); }),
  });
  return {
    way, log,
    tick: (ms) => { now += ms; },
    // Ends the waits under way (their time is up).
    timeUp: () => waits.splice(0).forEach((resolve) => resolve()),
  };
}

test('the work looks at its messages, and waits after input until its frames are drawn, or FRAME_WAIT_MS after the last', async () => {
  for (const { name, inputs, drawn, expired, looks } of [
    { name: 'no input: a look and on', inputs: 0, drawn: 0, expired: false, looks: 1 },
    { name: 'one input, its frame drawn', inputs: 1, drawn: 1, expired: false, looks: 1 },
    { name: 'two inputs wait for both frames', inputs: 2, drawn: 2, expired: false, looks: 1 },
    { name: 'a frame never said drawn', inputs: 1, drawn: 0, expired: true, looks: 1 },
  ]) {
    const { way, log, tick, timeUp } = standIn();
    // No input yet: less than IDLE_LOOK_MS of work goes on without a look.
    tick(IDLE_LOOK_MS - 1);
    assert.equal(way.between(), undefined, name);
    tick(1);
    for (let i = 0; i < inputs; i += 1) way.input();
    tick(10);
    let done = false;
    const giving = way.between().then(() => { done = true; });
    await settle();
    assert.equal(done, inputs === 0, name);
    if (inputs > 0) assert.deepEqual(log.slice(-1), [`wait ${FRAME_WAIT_MS - 10}`], name);
    for (let i = 0; i < drawn; i += 1) {
      // Until the last frame is drawn the work stays put.
      assert.equal(done, false, name);
      way.drawn();
      await settle();
    }
    if (expired) {
      tick(FRAME_WAIT_MS);
      timeUp();
    }
    await giving;
    assert.equal(log.filter((line) => line.startsWith('look')).length, looks, name);
    // The next look is LOOK_MS after this one while the author types
    // (IDLE_LOOK_MS with no input), and it does not wait: a frame said
    // drawn late, or twice, leaves nothing behind.
    way.drawn();
    const gap = inputs > 0 ? LOOK_MS : IDLE_LOOK_MS;
    tick(gap - 1);
    assert.equal(way.between(), undefined, name);
    tick(1);
    const before = log.length;
    await way.between();
    assert.deepEqual(log.slice(before), [`look at ${IDLE_LOOK_MS + 10 + (expired ? FRAME_WAIT_MS : 0) + gap}`], name);
  }
});

test('the work looks every LOOK_MS for ALERT_MS after the last input, every IDLE_LOOK_MS otherwise', async () => {
  const { way, log, tick } = standIn();
  const looks = () => log.filter((line) => line.startsWith('look'));
  tick(IDLE_LOOK_MS);
  await way.between();
  // An input heard at that look, its frame drawn at once.
  way.input();
  way.drawn();
  tick(LOOK_MS);
  await way.between();
  // Just before ALERT_MS since the input, still every LOOK_MS.
  tick(ALERT_MS - LOOK_MS - 1);
  await way.between();
  // From ALERT_MS on, LOOK_MS of work is no longer enough for a look.
  tick(LOOK_MS);
  assert.equal(way.between(), undefined);
  tick(IDLE_LOOK_MS - LOOK_MS - 1);
  assert.equal(way.between(), undefined);
  tick(1);
  await way.between();
  // A new input brings the short looks back.
  way.input();
  way.drawn();
  tick(LOOK_MS);
  await way.between();
  const at = IDLE_LOOK_MS + ALERT_MS - 1;
  assert.deepEqual(looks(), [IDLE_LOOK_MS, IDLE_LOOK_MS + LOOK_MS, at, at + IDLE_LOOK_MS, at + IDLE_LOOK_MS + LOOK_MS]
    .map((t) => `look at ${t}`));
});

test('a file\'s base64 in pieces, joined, is the whole file\'s', () => {
  const piece = 3 * 0x8000;
  for (const length of [0, 1, 2, piece - 1, piece, piece + 1, 2 * piece + 2]) {
    const bytes = Uint8Array.from({ length }, (_, i) => (i * 7 + (i >> 8)) & 0xff);
    const pieces = [...base64Pieces(bytes)];
    assert.equal(pieces.length, Math.ceil(length / piece), `${length}`);
    assert.equal(pieces.join(''), Buffer.from(bytes).toString('base64'), `${length}`);
    assert.equal(pieces.join(''), toBase64(bytes), `${length}`);
  }
});

// A book of a few sections with every kind of block, as the worker hands it
// to the writers.
const SECTIONS = Array.from({ length: 6 }, (_, i) => ({
  section: { title: `Chapter ${i + 1}`, synopsis: i % 2 ? 'A synopsis' : '', notes: '' },
  depth: i % 3 === 0 ? 0 : 1,
  blocks: [...RICH.opening, ...RICH.tamil, ...RICH.opening],
}));
const PARAGRAPHS = SECTIONS.reduce((n, s) => n + s.blocks.length, 0);

test('RTF and PDF wait wherever their work is held, do nothing meanwhile, and write the same file', async () => {
  const formats = await loadDocumentFormats();
  // The content of a file, without what records when it was made.
  const contentOf = {
    rtf: (bytes) => [Buffer.from(bytes).toString('latin1')],
    pdf: (bytes) => [Buffer.from(bytes).toString('latin1')
      .replace(/\(D:\d{14}Z\)/g, '(D:)').replace(/\/ID \[<[0-9a-f]+> <[0-9a-f]+>\]/, '/ID')],
  };
  for (const format of ['rtf', 'pdf']) {
    const unheld = await formats.writeDocumentFile('Atlas', format, SECTIONS, { paper: 'letter' });
    let calls = 0;
    let release;
    let reached;
    const held = new Promise((resolve) => { reached = resolve; });
    const stages = [];
    const writing = formats.writeDocumentFile('Atlas', format, SECTIONS, { paper: 'letter' }, (stage, fraction) => stages.push([stage, fraction]), () => {
      calls += 1;
      if (calls !== 3) return undefined;
      reached();
      return new Promise((resolve) => { release = resolve; });
    });
    let written = false;
    writing.then(() => { written = true; });
    await held;
    const seen = stages.length;
    for (let i = 0; i < 5; i += 1) await settle();
    assert.deepEqual([calls, stages.length, written], [3, seen, false], format);
    release();
    const bytes = await writing;
    // A wait is offered after every paragraph at least.
    assert.ok(calls >= PARAGRAPHS, `${format}: ${calls} calls`);
    assert.deepEqual(contentOf[format](bytes), contentOf[format](unheld), format);
  }
});

// In the page: reads a book in the export's worker twice, once as it is and
// once while the author's input keeps coming for a while and its frames are
// said drawn only after it stopped; the readings of both, whether the
// second was answered while the input came, and the messages the page's
// side sent the worker for a key pressed during a job and after it.
async function readWhileTyping({ sections }) {
  const client = await import('/export/export-worker-client.mjs');
  const worker = await client.startExportWorker();
  const sent = [];
  const post = worker.postMessage;
  worker.postMessage = function postMessage(message, ...rest) {
    if (message?.type === 'input' || message?.type === 'drawn') sent.push(message.type);
    return post.call(this, message, ...rest);
  };
  try {
    const plain = await client.readInWorker(sections, { bring: true });
    let answered = false;
    const reading = client.readInWorker(sections, { bring: true }).then((answer) => {
      answered = true;
      return answer;
    });
    // A key through the page: the worker hears of it and of its frame.
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'a', bubbles: true }));
    const typed = sent.slice();
    // More input, every 10 ms for 600 ms, whose frames are said drawn after.
    let inputs = 0;
    for (let at = 0; at < 600; at += 10) {
      post.call(worker, { type: 'input' });
      inputs += 1;
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    const answeredMeanwhile = answered;
    for (let i = 0; i < inputs; i += 1) post.call(worker, { type: 'drawn' });
    const typedReading = await reading;
    const keyDrawn = sent.filter((type) => type === 'drawn').length;
    // A key with no job in hand tells the worker nothing.
    await new Promise((resolve) => setTimeout(resolve, 100));
    const before = sent.length;
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'b', bubbles: true }));
    await new Promise((resolve) => setTimeout(resolve, 100));
    return {
      typed, keyDrawn, answeredMeanwhile, idleKey: sent.slice(before),
      same: JSON.stringify([plain.summaries, plain.readings]) === JSON.stringify([typedReading.summaries, typedReading.readings]),
      read: plain.summaries.filter(Boolean).length,
    };
  } finally {
    client.stopExportWorker();
  }
}

test('in the page, the worker waits while the author\'s input keeps coming, then reads the book as it did without', async () => {
  const app = await startApp({ stubs: DRIVE_OFF });
  try {
    const paragraph = `<p>${'The <b>river</b> ran past the <i>old</i> mill and the wheel stood still. '.repeat(8)}</p>`;
    const sections = Array.from({ length: 80 }, (_, i) => `<p>Chapter ${i + 1}</p>${paragraph.repeat(30)}`);
    const result = await app.page.evaluate(readWhileTyping, { sections });
    // The key's input is told at once, its frame once drawn.
    assert.deepEqual([result.typed, result.keyDrawn], [['input'], 1]);
    assert.equal(result.answeredMeanwhile, false);
    assert.deepEqual(result.idleKey, []);
    assert.equal(result.same, true);
    assert.equal(result.read, 80);
    assert.deepEqual(app.errors, []);
  } finally {
    await app.stop();
  }
});
