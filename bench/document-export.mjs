// Document-export figures in headless Chromium (through the page-test
// harness) and in the shipping program's own web view under Xvfb (through
// WebKit's remote inspector): a book of 150,000 words (60 chapters in 6
// parts, paragraphs of about 100 words with bold and italic runs and
// accented letters) compiled and written as DOCX, EPUB, RTF and PDF with the
// page's own conversions.
//
// Prints, for each engine:
// - the first load of the document-formats bundle (fetch, parse, and the
//   fonts opened when the module loads), the first import in that page;
// - per format, compile + write to bytes: each run and the median.
//
// Usage: ZP_BUILD_DIR=build node --experimental-websocket bench/document-export.mjs [runs] [words]
import { startApp, closeBrowser } from '../tests/page/harness.mjs';
import { inspectProgram } from './window-inspector.mjs';

const RUNS = Number(process.argv[2] || 5);
const WORDS = Number(process.argv[3] || 150000);

// Runs in the page: builds the manuscript, then times what is asked.
async function pageBench([runs, words]) {
  const started = performance.now();
  const formats = await import('/export/document-formats.bundle.mjs');
  const firstLoad = performance.now() - started;
  const { compileManuscript } = await import('/export/compile-manuscript.mjs');
  const { plainText, richParagraphs } = await import('/export/semantic-content.mjs');

  const vocabulary = ['the', 'signal', 'answered', 'before', 'she', 'asked', 'and', 'nobody', 'in', 'the', 'café', 'heard', 'it', 'naïve', 'rôle'];
  const paragraph = (seed) => {
    const w = Array.from({ length: 100 }, (_, i) => vocabulary[(seed + i * 7) % vocabulary.length]);
    return `<p>${w.slice(0, 40).join(' ')} <b>${w.slice(40, 45).join(' ')}</b> ${w.slice(45, 80).join(' ')} <i>${w.slice(80, 85).join(' ')}</i> ${w.slice(85).join(' ')}.</p>`;
  };
  const chapters = 60;
  const perChapter = Math.ceil(words / chapters / 100);
  const items = [];
  for (let part = 0; part < 6; part += 1) {
    const children = [];
    for (let c = 0; c < chapters / 6; c += 1) {
      const n = part * 10 + c;
      children.push({ id: `s-${n}`, type: 'scene', title: `Chapter ${n + 1}`, content: Array.from({ length: perChapter }, (_, p) => paragraph(n * 31 + p)).join('') });
    }
    items.push({ id: `f-${part}`, type: 'folder', title: `Part ${part + 1}`, children });
  }
  const manuscript = { title: 'Benchmark book', items };

  const figures = { firstLoad, formats: {} };
  for (const format of ['docx', 'epub', 'rtf', 'pdf']) {
    const times = [];
    let size = 0;
    for (let run = 0; run < runs; run += 1) {
      const t0 = performance.now();
      const compiled = compileManuscript(manuscript, {});
      const bytes = await formats.createDocumentFile(compiled, format, plainText, {}, richParagraphs);
      times.push(performance.now() - t0);
      size = bytes.length;
    }
    figures.formats[format] = { times, size };
  }
  return figures;
}

function report(engine, figures) {
  const ms = (t) => `${t.toFixed(0)} ms`;
  console.log(`document formats, ${engine}, ${WORDS} words:`);
  console.log(`  first load of the bundle: ${ms(figures.firstLoad)}`);
  for (const [format, { times, size }] of Object.entries(figures.formats)) {
    const sorted = [...times].sort((a, b) => a - b);
    console.log(`  ${format}: runs ${times.map(ms).join(', ')}; median ${ms(sorted[Math.floor(sorted.length / 2)])}; ${(size / 1024).toFixed(0)} KiB`);
  }
}

const app = await startApp({ path: '/__test/blank' });
try {
  report('headless Chromium', await app.page.evaluate(pageBench, [RUNS, WORDS]));
} finally {
  await app.stop();
  await closeBrowser();
}

const program = await inspectProgram();
try {
  report('real window (WebKitGTK)', await program.run(pageBench, [RUNS, WORDS]));
} finally {
  await program.stop();
}
