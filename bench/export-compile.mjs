// Text and structured export figures for the 150,000-word book of the library
// fixture, in headless Chromium (through the page-test harness) and in the
// shipping program's own web view under Xvfb (WebKitGTK, through its remote
// inspector): the book compiled to the bytes of each of the six formats
// (compile with the editor's cleaning of content, write, UTF-8 encode), as the
// export dialog does before it hands them to the host; and the compilation
// alone, with and without that cleaning. Prints each run and the median of
// each, after one uncounted run of every writer.
//
// Usage: node --experimental-websocket bench/export-compile.mjs [runs]   (build the project first)
import { loadavg } from 'node:os';
import { startApp, closeBrowser } from '../tests/page/harness.mjs';
import { inspectProgram } from '../tests/app/webview-remote.mjs';
import { longBookRecord } from './library-fixture.mjs';

const RUNS = Number(process.argv[2] || 5);
const [, record] = longBookRecord();
const { manuscript } = JSON.parse(record).book;

// The book goes to the page as its structure and one chapter's text, which
// the page repeats: a whole book in one inspector message is too slow.
const shape = {
  title: manuscript.title,
  parts: manuscript.items.map((part) => ({ id: part.id, title: part.title, chapters: part.children.map((c) => [c.id, c.title]) })),
  content: manuscript.items[0].children[0].content,
};

// Runs in the page (its source is sent to either engine).
async function pageBench({ shape, runs }) {
  const manuscript = {
    title: shape.title,
    items: shape.parts.map((part) => ({
      id: part.id, type: 'folder', title: part.title, content: '',
      children: part.chapters.map(([id, title]) => ({ id, type: 'scene', title, content: shape.content, synopsis: 'What happens here.', notes: '' })),
    })),
  };
  const { compileManuscript } = await import('/export/compile-manuscript.mjs');
  const { plainText } = await import('/export/semantic-content.mjs');
  const { exportText } = await import('/export/text-export.mjs');
  const { exportStructured } = await import('/export/structured-export.mjs');
  const { convertMarkdown } = await import('/export/markdown.bundle.mjs');
  const { cleanSectionContent } = await import('/export/section-content.mjs');
  const compile = () => compileManuscript(manuscript, { cleanContent: cleanSectionContent });
  // Each entry does the whole of its work: compile, and write where it writes.
  const work = {
    'compile as stored': () => compileManuscript(manuscript, {}),
    'compile cleaned': compile,
    txt: () => exportText(compile(), 'txt', plainText),
    md: () => exportText(compile(), 'md', convertMarkdown),
    mmd: () => exportText(compile(), 'multimarkdown', convertMarkdown),
    csv: () => exportStructured(compile(), 'csv', plainText),
    opml: () => exportStructured(compile(), 'opml', plainText),
    fdx: () => exportStructured(compile(), 'fdx', plainText),
  };
  const words = plainText(manuscript.items.flatMap((p) => p.children).map((c) => c.content).join('')).split(/\s+/).length;
  const figures = { words, formats: {} };
  const encoded = (value) => (typeof value === 'string' ? new TextEncoder().encode(value).length : 0);
  for (const run of Object.values(work)) run();
  for (const [format, run] of Object.entries(work)) {
    const times = [];
    let size = 0;
    for (let i = 0; i < runs; i += 1) {
      // Lets the engine answer between runs (the real window is polled for the result).
      await new Promise((resolve) => setTimeout(resolve, 0));
      const started = performance.now();
      size = encoded(run());
      times.push(performance.now() - started);
    }
    figures.formats[format] = { times, size };
  }
  return figures;
}

function report(engine, figures) {
  const ms = (t) => `${t.toFixed(0)} ms`;
  console.log(`${engine}: book of ${figures.words} words; load average ${loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  for (const [format, { times, size }] of Object.entries(figures.formats)) {
    const sorted = [...times].sort((a, b) => a - b);
    const what = size ? `to bytes (${(size / 1024).toFixed(0)} KiB)` : 'alone';
    console.log(`  ${format.padEnd(17)} ${what}: runs ${times.map(ms).join(', ')}; median ${ms(sorted[Math.floor(sorted.length / 2)])}`);
  }
}

const app = await startApp({ path: '/__test/blank' });
try {
  // The editor's cleaning uses the page's sanitizer, which the main page loads.
  await app.page.addScriptTag({ url: '/vendor/purify.js' });
  report('headless Chromium', await app.page.evaluate(pageBench, { shape, runs: RUNS }));
} finally {
  await app.stop();
  await closeBrowser();
}

const program = await inspectProgram();
try {
  report('real window (WebKitGTK)', await program.run(pageBench, { shape, runs: RUNS }));
} finally {
  await program.stop();
}
