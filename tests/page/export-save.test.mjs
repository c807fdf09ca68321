// The six text and structured formats compiled in the page, handed to the
// host's save command and written where the (fake) save dialog answers; the
// files on disk are read back by real readers.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp, closeBrowser } from './harness.mjs';

after(closeBrowser);

const setPicker = (app, answer) =>
  fetch(`${app.origin}/__test/save-picker`, { method: 'POST', body: JSON.stringify(answer) });
const pickerLog = (app) => fetch(`${app.origin}/__test/save-picker`).then((r) => r.json());

const manuscript = {
  title: 'Atlas: "Part" #1',
  items: [
    { id: 'f1', type: 'folder', title: 'Part <One> & "more"', content: '', children: [
      { id: 's1', type: 'scene', title: 'Opening', content: '<p>First line &lt;b&gt; &amp; more</p><p>Second\tline</p>' },
      { id: 's2', type: 'scene', title: 'Ctrl \u0001 and 😀', content: '<p>Ελληνικά 漢字</p><p></p><p>end</p>' },
    ] },
    { id: 'notes-root', type: 'folder', rootSection: 'notes', title: 'Notes', children: [] },
  ],
};

// Compiles and writes each format in the page, then saves it through the host.
async function exportInPage(page, format) {
  return page.evaluate(async ({ manuscript, format }) => {
    const { compileManuscript } = await import('/export/compile-manuscript.mjs');
    const { plainText } = await import('/export/semantic-content.mjs');
    const { exportText } = await import('/export/text-export.mjs');
    const { exportStructured } = await import('/export/structured-export.mjs');
    const { convertMarkdown } = await import('/export/markdown.bundle.mjs');
    const compiled = compileManuscript(manuscript, {});
    const text = format === 'txt' ? exportText(compiled, 'txt', plainText)
      : format === 'md' || format === 'multimarkdown' ? exportText(compiled, format, convertMarkdown)
        : exportStructured(compiled, format, plainText);
    const bytes = new TextEncoder().encode(text);
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    const extension = format === 'multimarkdown' ? 'md' : format;
    const answer = await zeltoBridge.invoke('save_compiled_export', { title: compiled.title, extension, contentBase64: btoa(binary) })
      .then((value) => ({ value }), (error) => ({ error }));
    return { text, answer };
  }, { manuscript, format });
}

test('each text and structured format is written byte for byte and passes its reader', async () => {
  const app = await startApp({ path: '/__test/blank' });
  const folder = mkdtempSync(join(tmpdir(), 'zp-exports-'));
  try {
    await setPicker(app, { answer: 'choose', folder });
    const name = 'Atlas_ _Part_ #1';
    const files = {};
    for (const format of ['txt', 'md', 'multimarkdown', 'csv', 'opml', 'fdx']) {
      const { text, answer } = await exportInPage(app.page, format);
      assert.deepEqual(answer, { value: true }, format);
      const extension = format === 'multimarkdown' ? 'md' : format;
      const written = readFileSync(join(folder, `${name}.${extension}`), 'utf8');
      assert.equal(written, text, format);
      files[format] = join(folder, `${name}.${extension}`);
    }
    assert.deepEqual((await pickerLog(app)).requests.map((r) => r.name),
      ['txt', 'md', 'md', 'csv', 'opml', 'fdx'].map((e) => `${name}.${e}`));
    assert.deepEqual(readdirSync(folder).sort(), ['csv', 'fdx', 'md', 'opml', 'txt'].map((e) => `${name}.${e}`));

    // The last Markdown export was MultiMarkdown: the title line, then the headings.
    const html = execFileSync('cmark', [files.multimarkdown], { encoding: 'utf8' });
    assert.match(html, /^<p>Title: Atlas: &quot;Part&quot; #1<\/p>/);
    assert.deepEqual([...html.matchAll(/<h(\d)>(.*?)<\/h\1>/g)].map((m) => m[2]),
      ['Part &lt;One&gt; &amp; &quot;more&quot;', 'Opening', 'Ctrl \u0001 and 😀']);
    assert.match(html, /<p>First line &lt;b&gt; &amp; more<\/p>/);

    for (const format of ['opml', 'fdx']) execFileSync('xmllint', ['--noout', files[format]]);
    const note = execFileSync('xmllint', ['--xpath', 'string(//outline[@zelto_id="s1"]/@_note)', files.opml], { encoding: 'utf8' });
    assert.equal(note.replace(/\n$/, ''), 'First line <b> & more\nSecond\tline');
    const actions = execFileSync('xmllint', ['--xpath', '//Paragraph/Text/text()', files.fdx], { encoding: 'utf8' });
    assert.equal(actions, 'Part &lt;One&gt; &amp; "more"\nOpening\nFirst line &lt;b&gt; &amp; more\nSecond\tline\nCtrl \uFFFD and 😀\nΕλληνικά 漢字\nend\n');

    const rows = JSON.parse(execFileSync('python3', ['-c',
      'import csv, json, sys\nwith open(sys.argv[1], newline="", encoding="utf-8") as f:\n  print(json.dumps(list(csv.reader(f))))',
      files.csv], { encoding: 'utf8' }));
    assert.deepEqual(rows.map((r) => [r[0], r[4], r[5]]), [
      ['id', 'title', 'text'],
      ['f1', 'Part <One> & "more"', ''],
      ['s1', 'Opening', 'First line <b> & more\nSecond\tline'],
      ['s2', 'Ctrl \u0001 and 😀', 'Ελληνικά 漢字\n\nend'],
    ]);
  } finally {
    await app.stop();
    rmSync(folder, { recursive: true, force: true });
  }
});

test('a cancelled dialog answers false, a dialog that cannot open answers its error', async () => {
  const app = await startApp({ path: '/__test/blank' });
  try {
    const invoke = (args) => app.page.evaluate((a) => zeltoBridge.invoke('save_compiled_export', a)
      .then((value) => ({ value }), (error) => ({ error })), args);
    const args = { title: 'Book', extension: 'txt', contentBase64: 'QQ==' };
    assert.deepEqual(await invoke(args), { value: false });
    await setPicker(app, { answer: 'fail', error: 'Could not open the save dialog' });
    assert.deepEqual(await invoke(args), { error: 'Could not open the save dialog' });
    assert.deepEqual(await invoke({ ...args, extension: 'MD' }), { error: 'Unsupported export format' });
    assert.deepEqual(await invoke({ ...args, contentBase64: 'QQ' }), { error: 'Invalid export data' });
    assert.deepEqual(await invoke({ title: 'Book', extension: 'txt' }), {
      error: 'invalid args `contentBase64` for command `save_compiled_export`: command save_compiled_export missing required key contentBase64',
    });
  } finally {
    await app.stop();
  }
});
