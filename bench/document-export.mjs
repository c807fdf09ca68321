// Document-export figures for the 150,000-word book of the library fixture,
// in headless Chromium (through the page-test harness) and in the shipping
// program's own web view under Xvfb (WebKitGTK, through its remote
// inspector): the book compiled and written as DOCX, EPUB, RTF and PDF with
// the page's own conversions, all of it on the page's thread: the writers'
// own cost, one block of page work each. (The export dialog runs them in its
// worker from sections read in slices; bench/export-button.mjs measures that
// path, with the longest page task.)
//
// Prints, for each engine:
// - the first load of the document-formats bundle (fetch, parse, and the
//   fonts opened when the module loads): the first import in that page;
// - per format, compile + write to bytes: each run and the median (after
//   one uncounted run of every format).
//
// Usage: node bench/document-export.mjs [runs] [chromium,window]   (build the project first)
import { loadavg } from 'node:os';
import { startApp, closeBrowser } from '../tests/page/harness.mjs';
import { inspectProgram } from '../tests/app/webview-remote.mjs';
import { longBookRecord, LONG_BOOK_WORDS } from './library-fixture.mjs';

const RUNS = Number(process.argv[2] || 5);
const ENGINES = (process.argv[3] || 'chromium,window').split(',');

// Runs in the page (its source is sent to either engine).
async function pageBench({ manuscript, runs }) {
  const started = performance.now();
  const { createDocumentFile } = await import('/export/document-formats.bundle.mjs');
  const firstLoad = performance.now() - started;
  const { compileManuscript } = await import('/export/compile-manuscript.mjs');
  const { plainText, richParagraphs } = await import('/export/semantic-content.mjs');
  const write = (format) => createDocumentFile(compileManuscript(manuscript, {}), format, plainText, {}, richParagraphs);
  const formats = ['docx', 'epub', 'rtf', 'pdf'];
  for (const format of formats) await write(format);
  const figures = { firstLoad, formats: {} };
  for (const format of formats) {
    const times = [];
    let size = 0;
    for (let run = 0; run < runs; run += 1) {
      const t0 = performance.now();
      size = (await write(format)).length;
      times.push(performance.now() - t0);
    }
    figures.formats[format] = { times, size };
  }
  return figures;
}

// The page builds the book itself from the fixture's own source: the
// inspector connection does not carry an expression of a megabyte.
const benchSource = `async ({ runs }) => {
  const LONG_BOOK_WORDS = ${LONG_BOOK_WORDS};
  const longBookRecord = ${longBookRecord.toString()};
  const { manuscript } = JSON.parse(longBookRecord()[1]).book;
  return (${pageBench.toString()})({ manuscript, runs });
}`;
const bench = { toString: () => benchSource };

function report(engine, figures) {
  const ms = (t) => `${t.toFixed(0)} ms`;
  console.log(`${engine}; load average ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  console.log(`  first load of the bundle: ${ms(figures.firstLoad)}`);
  for (const [format, { times, size }] of Object.entries(figures.formats)) {
    const sorted = [...times].sort((a, b) => a - b);
    console.log(`  ${format.padEnd(4)} compile to bytes (${(size / 1024).toFixed(0)} KiB): runs ${times.map(ms).join(', ')}; median ${ms(sorted[Math.floor(sorted.length / 2)])}`);
  }
}

if (ENGINES.includes('chromium')) {
  const app = await startApp({ path: '/__test/blank' });
  try {
    report('headless Chromium', await app.page.evaluate(`(${benchSource})({ runs: ${RUNS} })`));
  } finally {
    await app.stop();
    await closeBrowser();
  }
}

if (ENGINES.includes('window')) {
  const program = await inspectProgram();
  try {
    report('real window (WebKitGTK)', await program.run(bench, { runs: RUNS }, 1800000));
  } finally {
    await program.stop();
  }
}
