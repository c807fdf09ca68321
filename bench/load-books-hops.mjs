// Where the library's answer at start-up goes, hop by hop, for the start-up
// benchmark's library (50 books of about 100 KiB) and for that library with
// a planted book of 10 MiB titles: in the shipping program's window under
// Xvfb, once it has started, each run asks load_books again.
//   round trip     zeltoBridge.invoke('load_books') in the real window: the
//                  command body, the reply's encoding, its way through the
//                  engine into the page and the bridge's parse of the reply
//   reply parse    the page parsing a reply text of the same content
//   records parse  the page parsing every record text (as the restore does)
// The host's own parts have benchmarks of their own: the command body in
// storage_bench (BM_LoadBooks_100x200KiB), the reply's encoding in
// bridge_bench. Prints medians, and the reply's size.
//
// Usage: node bench/load-books-hops.mjs [runs]   (build the project first)
import { mkdtempSync, rmSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { withTestHost, waitUntil } from '../tests/app/display.mjs';
import { inspectProgram } from '../tests/app/webview-remote.mjs';
import { BOOKS, bookRecord } from './library-fixture.mjs';

const runs = Number(process.argv[2] || 7);
const MiB = 1024 * 1024;
const huge = 'A long title '.repeat(Math.ceil((10 * MiB) / 13)).slice(0, 10 * MiB);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const load = () => loadavg().map((v) => v.toFixed(1)).join(' ');

function titlesRecord() {
  const scene = { id: 's-1', type: 'scene', title: huge, status: 'To Do', synopsis: '', notes: '', content: '<p>A page.</p>' };
  const book = { id: 'book-1', title: huge, manuscript: { title: huge, items: [{ id: 'f-1', type: 'folder', title: 'Part', expanded: true, children: [scene] }] }, modifiedAt: 1 };
  return JSON.stringify({ book });
}

async function measure(label, withTitles) {
  const home = mkdtempSync(join(tmpdir(), 'zp-bench-hops-'));
  const dataDir = join(home, 'data', 'dad.azudoviveru.zevudod');
  await withTestHost(dataDir, async (invoke) => {
    for (let n = 0; n < BOOKS; n += 1) {
      const [bookId, book] = bookRecord(n);
      await invoke('save_book', { bookId, book, passphrase: null });
    }
    if (withTitles) await invoke('save_book', { bookId: 'book-1', book: titlesRecord(), passphrase: null });
  });
  const remote = await inspectProgram({ HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CACHE_HOME: join(home, 'cache') });
  try {
    await waitUntil(() => remote.evaluate("performance.getEntriesByName('start-up:library-frame-drawn').length > 0", 5000).catch(() => false), 600000);
    const page = await remote.run(async (count) => {
      const figures = { round: [], reply: [], records: [], bytes: 0 };
      for (let run = 0; run < count; run += 1) {
        let at = performance.now();
        const texts = await zeltoBridge.invoke('load_books', { passphrase: null });
        figures.round.push(performance.now() - at);
        const reply = JSON.stringify({ ok: true, value: texts });
        figures.bytes = reply.length;
        at = performance.now();
        JSON.parse(reply);
        figures.reply.push(performance.now() - at);
        at = performance.now();
        texts.map((text) => JSON.parse(text));
        figures.records.push(performance.now() - at);
      }
      return figures;
    }, runs);
    console.log(`${label} (reply ${(page.bytes / MiB).toFixed(1)} MiB; load ${load()}): `
      + `round trip ${median(page.round).toFixed(0)} ms, reply parse ${median(page.reply).toFixed(0)} ms, records parse ${median(page.records).toFixed(0)} ms`);
  } finally {
    await remote.stop();
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

console.log(`medians of ${runs} runs`);
await measure(`${BOOKS} books of about 100 KiB`, false);
await measure(`${BOOKS} books of about 100 KiB + a book of 10 MiB titles`, true);
