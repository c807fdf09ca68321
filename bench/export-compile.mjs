// Export figures in headless Chromium: compiling a 150,000-word book to the
// bytes of each text and structured format (compile, write, UTF-8 encode), as
// the export dialog does before it hands them to the host. Prints the runs and
// the median of each format (after one uncounted run of every writer).
//
// Usage: node bench/export-compile.mjs [runs]   (build the project first)
import { startApp, closeBrowser } from '../tests/page/harness.mjs';
import { longBookRecord } from './library-fixture.mjs';

const runs = Number(process.argv[2] || 5);
const [, record] = longBookRecord();
const { manuscript } = JSON.parse(record).book;

const app = await startApp({ path: '/__test/blank' });
try {
  const figures = await app.page.evaluate(async ({ manuscript, runs }) => {
    const { compileManuscript } = await import('/export/compile-manuscript.mjs');
    const { plainText } = await import('/export/semantic-content.mjs');
    const { exportText } = await import('/export/text-export.mjs');
    const { exportStructured } = await import('/export/structured-export.mjs');
    const { convertMarkdown } = await import('/export/document-formats.bundle.mjs');
    const write = {
      txt: (c) => exportText(c, 'txt', plainText),
      md: (c) => exportText(c, 'md', convertMarkdown),
      mmd: (c) => exportText(c, 'multimarkdown', convertMarkdown),
      csv: (c) => exportStructured(c, 'csv', plainText),
      opml: (c) => exportStructured(c, 'opml', plainText),
      fdx: (c) => exportStructured(c, 'fdx', plainText),
    };
    const words = plainText(manuscript.items.flatMap((p) => p.children).map((c) => c.content).join('')).split(/\s+/).length;
    const out = { words, formats: {} };
    // One uncounted run of every writer first, so no format pays for the engine's warm-up.
    for (const writer of Object.values(write)) writer(compileManuscript(manuscript, {}));
    for (const [format, writer] of Object.entries(write)) {
      const times = [];
      let size = 0;
      for (let i = 0; i < runs; i += 1) {
        const started = performance.now();
        size = new TextEncoder().encode(writer(compileManuscript(manuscript, {}))).length;
        times.push(performance.now() - started);
      }
      out.formats[format] = { times, size };
    }
    return out;
  }, { manuscript, runs });
  console.log(`book of ${figures.words} words; load average ${(await import('node:os')).loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  for (const [format, { times, size }] of Object.entries(figures.formats)) {
    const sorted = [...times].sort((a, b) => a - b);
    console.log(`${format.padEnd(4)} compile to bytes (${(size / 1024).toFixed(0)} KiB): runs ${times.map((t) => t.toFixed(0)).join(', ')} ms; median ${sorted[Math.floor(sorted.length / 2)].toFixed(0)} ms`);
  }
} finally {
  await app.stop();
  await closeBrowser();
}
