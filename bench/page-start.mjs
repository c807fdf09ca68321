// The page's own start, in headless Chromium over the test host, for one or
// more builds run alternately: navigation to the first contentful paint, to
// DOMContentLoaded and to the restored library (50 books of about 100 KiB),
// and what the page loads to get there (requests and decoded bytes). Also the
// page set's size: every embedded file, raw and Brotli-compressed as the
// program stores it. Requests outside the page's origin are aborted, as they
// fail on a machine without a network.
//
// Usage: node bench/page-start.mjs [runs] [label=build-dir ...]
//   (default: the current build, build/)
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, cpSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';
import { chromium } from 'playwright-core';
import { CHROMIUM_ARGS, ROOT, MAIN_PAGE } from '../tests/page/harness.mjs';
import { BOOKS, bookRecord } from './library-fixture.mjs';

const runs = Number(process.argv[2] || 7);
const builds = process.argv.slice(3).map((arg) => arg.split('='));
if (builds.length === 0) builds.push(['current', join(ROOT, 'build')]);
const BRIDGE = readFileSync(join(ROOT, 'host', 'shell', 'bridge.js'), 'utf8');
const TRANSPORT = `globalThis.__zeltoTestTransport = (message) =>
  fetch('/__bridge', { method: 'POST', body: JSON.stringify(message) }).then((r) => r.text());`;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const load = () => loadavg().map((v) => v.toFixed(1)).join(' ');

function startHost(buildDir, dataDir) {
  const child = spawn(join(buildDir, 'tests', 'page', 'host', 'zp-test-host'), [dataDir], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = /listening on (\d+)/.exec(out);
      if (m) resolve({ child, origin: `http://127.0.0.1:${m[1]}` });
    });
    child.on('exit', (code) => reject(new Error(`test host ended with ${code}`)));
  });
}

// The embedded files of a build: its lists of page files.
function pageSetSize(buildDir) {
  const lists = ['page_set.list', join('page-assets', 'page-assets.list')].map((l) => join(buildDir, 'generated', l)).filter(existsSync);
  // Grouped: the fonts, the export modules' bundles, and the page itself.
  const groups = { page: { files: 0, raw: 0, compressed: 0 }, fonts: { files: 0, raw: 0, compressed: 0 }, bundles: { files: 0, raw: 0, compressed: 0 } };
  for (const list of lists) {
    for (const line of readFileSync(list, 'utf8').split('\n').filter(Boolean)) {
      const [path, file] = line.split('\t');
      const data = readFileSync(file);
      const group = groups[path.startsWith('/fonts/') ? 'fonts' : /\.bundle\.mjs$/.test(path) ? 'bundles' : 'page'];
      group.files += 1;
      group.raw += data.length;
      group.compressed += brotliCompressSync(data, { params: { [constants.BROTLI_PARAM_QUALITY]: /\.(woff2|png)$/.test(path) ? 2 : 11 } }).length;
    }
  }
  return groups;
}

const seed = mkdtempSync(join(tmpdir(), 'zp-bench-page-'));
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS });
const results = new Map(builds.map(([label]) => [label, { paint: [], ready: [], library: [], requests: [], bytes: [], loads: [] }]));
try {
  // The library, stored once through the first build's host.
  const library = join(seed, 'library');
  const seeder = await startHost(builds[0][1], library);
  for (let n = 0; n < BOOKS; n += 1) {
    const [bookId, book] = bookRecord(n);
    await fetch(`${seeder.origin}/__bridge`, { method: 'POST', body: JSON.stringify({ kind: 'invoke', command: 'save_book', args: { bookId, book, passphrase: null } }) });
  }
  seeder.child.kill('SIGTERM');

  for (let run = 0; run < runs; run += 1) {
    for (const [label, buildDir] of builds) {
      const dataDir = join(seed, `data-${label}-${run}`);
      cpSync(library, dataDir, { recursive: true });
      const { child: host, origin } = await startHost(buildDir, dataDir);
      const context = await browser.newContext();
      await context.addInitScript({ content: `${TRANSPORT}\n${BRIDGE}` });
      await context.route((url) => url.origin !== origin, (route) => route.abort());
      const page = await context.newPage();
      const loadAtStart = load();
      await page.goto(origin + MAIN_PAGE);
      await page.waitForFunction(() => document.getElementById('app-loading').style.display === 'none'
        && document.querySelectorAll('#book-library-grid > *').length > 0, null, { timeout: 60000, polling: 5 });
      const figures = await page.evaluate(() => {
        const shown = performance.now();
        const paint = performance.getEntriesByName('first-contentful-paint')[0];
        const navigation = performance.getEntriesByType('navigation')[0];
        const resources = performance.getEntriesByType('resource').filter((r) => !r.name.includes('/__bridge'));
        return {
          paint: paint ? paint.startTime : NaN,
          ready: navigation.domContentLoadedEventEnd,
          library: shown,
          requests: resources.length + 1,
          bytes: resources.reduce((sum, r) => sum + r.decodedBodySize, navigation.decodedBodySize),
        };
      });
      const r = results.get(label);
      for (const key of ['paint', 'ready', 'library', 'requests', 'bytes']) r[key].push(Math.round(figures[key]));
      r.loads.push(loadAtStart);
      await context.close();
      host.kill('SIGTERM');
      rmSync(dataDir, { recursive: true, force: true });
    }
  }
} finally {
  await browser.close();
  rmSync(seed, { recursive: true, force: true });
}

console.log(`headless Chromium over the test host, ${BOOKS} books, ${runs} alternating runs; load averages now: ${load()}`);
for (const [label, buildDir] of builds) {
  const r = results.get(label);
  console.log(`${label}:`);
  for (const [group, size] of Object.entries(pageSetSize(buildDir))) {
    if (size.files) console.log(`  page set, ${group}: ${size.files} files, ${(size.raw / 1024).toFixed(0)} KiB raw, ${(size.compressed / 1024).toFixed(0)} KiB stored (Brotli)`);
  }
  console.log(`  navigation -> first contentful paint: ${r.paint.join(', ')} ms; median ${median(r.paint)} ms`);
  console.log(`  navigation -> DOMContentLoaded done: ${r.ready.join(', ')} ms; median ${median(r.ready)} ms`);
  console.log(`  navigation -> library shown: ${r.library.join(', ')} ms; median ${median(r.library)} ms`);
  console.log(`  loaded to show it: ${median(r.requests)} requests, ${(median(r.bytes) / 1024).toFixed(0)} KiB decoded`);
  console.log(`  load averages at each start: ${r.loads.join(' | ')}`);
}
