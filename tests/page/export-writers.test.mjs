// The text and structured export writers, and their files read back by real
// readers: xmllint for OPML and Final Draft, Python's csv for CSV, cmark for
// Markdown.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { exportText } from '../../src/export/text-export.mjs';
import { exportStructured } from '../../src/export/structured-export.mjs';
import { escapeXml } from '../../src/export/xml-escape.mjs';
import { Parser } from 'commonmark';
import { startApp, closeBrowser } from './harness.mjs';

after(closeBrowser);

const section = (id, fields = {}, children = []) => ({
  id, type: children.length ? 'folder' : 'scene', title: '', content: '', structural: false, frontMatter: false, children, ...fields,
});
const structural = (id, children) => ({ ...section(id, {}, children), structural: true });
const doc = (sections, title = 'Book') => ({ version: 1, title, sections });
// Content passes through as its own text, tagged with the format the writer asked for.
const tagged = (html, format) => (html ? `${html}{${format}}` : '');
const asIs = (html) => html;

// Runs a reader over a file holding the text; answers its standard output.
const scratch = mkdtempSync(join(tmpdir(), 'zp-export-readers-'));
after(() => rmSync(scratch, { recursive: true, force: true }));
let fileCount = 0;
function read(text, command, args) {
  const file = join(scratch, `file-${(fileCount += 1)}`);
  writeFileSync(file, text, 'utf8');
  return execFileSync(command, [...args, file], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

test('plain text, Markdown and MultiMarkdown lay out titles, content, synopsis and notes', () => {
  const deep = (depth, leaf) => (depth === 0 ? leaf : section(`d${depth}`, {}, [deep(depth - 1, leaf)]));
  const cases = [
    { name: 'a heading per depth, escaped; synopsis and notes escaped in Markdown, as stored in plain text',
      document: doc([section('a', { title: 'One', content: 'x', synopsis: 'S *1*', notes: 'N\nM' }, [section('b', { title: 'Two *stars*' })])]),
      md: '# One\n\nx{md}\n\nS \\*1\\*\n\nN  \nM\n\n## Two \\*stars\\*\n',
      txt: 'One\n\nx{txt}\n\nS *1*\n\nN\nM\n\nTwo *stars*\n' },
    { name: 'a structural folder writes nothing but counts as a level',
      document: doc([structural('f', [section('s', { title: 'In' })])]),
      md: '## In\n', txt: 'In\n' },
    { name: 'seven levels deep still six number signs',
      document: doc([deep(7, section('leaf', { title: 'Leaf' }))]),
      md: '###### Leaf\n', txt: 'Leaf\n' },
    { name: 'line breaks in titles become one space; plain text titles stay unescaped',
      document: doc([section('a', { title: 'A\r\n\nB_<c>' })]),
      md: '# A B\\_\\<c\\>\n', txt: 'A B_<c>\n' },
    { name: 'titles keep "#", and "&" that would read as an entity',
      document: doc([section('a', { title: 'Part #' }), section('b', { title: 'R&D &amp; #1' })]),
      md: '# Part \\#\n\n# R&D \\&amp; \\#1\n', txt: 'Part #\n\nR&D &amp; #1\n' },
    { name: 'sections with nothing to write add nothing',
      document: doc([section('a'), section('b', { synopsis: '', notes: '' })]),
      md: '\n', txt: '\n' },
  ];
  for (const { name, document, md, txt } of cases) {
    assert.equal(exportText(document, 'md', tagged), md, `${name} (md)`);
    assert.equal(exportText(document, 'txt', tagged), txt, `${name} (txt)`);
    assert.equal(exportText(document, 'multimarkdown', tagged), `Title: ${document.title}\n\n${md.replaceAll('{md}', '{multimarkdown}')}`.replace(/\n\n\n$/, '\n'), `${name} (mmd)`);
  }
  assert.equal(exportText(doc([section('a')], 'Two\r\nlines'), 'multimarkdown', tagged), 'Title: Two lines\n');
  assert.throws(() => exportText(doc([]), 'markdown', tagged), { message: 'Unsupported text format' });
  assert.throws(() => exportText(doc([]), 'rtf', null), { message: 'Unsupported text format' });
  assert.throws(() => exportText(doc([]), 'txt', 'plain'), { message: 'A content converter is required' });
});

test('CSV, OPML and Final Draft write one row per section, structural ones included', () => {
  const document = doc([
    section('p1', { title: 'Part "One"', content: 'intro', frontMatter: true, synopsis: 'syn', notes: 'note' }, [
      structural('f', [section('s1', { title: 'Deep', content: 'a\n\n\nb\n  \nc' })]),
    ]),
  ], 'T&C');
  assert.equal(exportStructured(document, 'csv', asIs),
    '"id","parent_id","depth","type","title","text","front_matter","synopsis","notes"\r\n'
    + '"p1","","0","folder","Part ""One""","intro","true","syn","note"\r\n'
    + '"f","p1","1","folder","","","false","",""\r\n'
    + '"s1","f","2","scene","Deep","a\n\n\nb\n  \nc","false","",""\r\n');
  assert.equal(exportStructured(document, 'opml', asIs),
    '<?xml version="1.0" encoding="UTF-8"?><opml version="2.0"><head><title>T&amp;C</title></head><body>'
    + '<outline text="Part &quot;One&quot;" _note="intro" zelto_id="p1"><outline text="" _note="" zelto_id="f">'
    + '<outline text="Deep" _note="a&#10;&#10;&#10;b&#10;  &#10;c" zelto_id="s1"></outline></outline></outline></body></opml>');
  const action = (t) => `<Paragraph Type="Action"><Text>${t}</Text></Paragraph>`;
  assert.equal(exportStructured(document, 'fdx', asIs),
    '<?xml version="1.0" encoding="UTF-8"?><FinalDraft DocumentType="Script" Template="No" Version="1"><Content>'
    + [action('Part &quot;One&quot;'), action('intro'), action('Deep'), action('a'), action('b'), action('  '), action('c')].join('')
    + '</Content></FinalDraft>');
  // The header is there when every text is empty.
  assert.equal(exportStructured(doc([section('x')]), 'csv', () => ''),
    '"id","parent_id","depth","type","title","text","front_matter","synopsis","notes"\r\n"x","","0","scene","","","false","",""\r\n');
  // The converter is checked first; an unknown format only after the rows were collected.
  const calls = [];
  assert.throws(() => exportStructured(document, 'txt', (h) => calls.push(h)), { message: 'Unsupported structured format: txt' });
  assert.equal(calls.length, 3);
  assert.throws(() => exportStructured(document, 'nope', null), { message: 'A text converter is required' });
});

test('XML escaping gives well-formed text for any value', () => {
  const cases = [
    [null, ''], [undefined, ''], [12, '12'],
    [`<a href="x">&'</a>`, '&lt;a href=&quot;x&quot;&gt;&amp;&apos;&lt;/a&gt;'],
    ['\u0000\u0001\u0008\u000B\u000C\u000E\u001F', '\uFFFD'.repeat(7)],
    ['\t\n\r', '\t\n\r'],
    ['\uFFFE\uFFFF\uFFFD', '\uFFFD\uFFFD\uFFFD'],
    ['\uD83D\uDE00 \uD800 x \uDC00', '\uD83D\uDE00 \uFFFD x \uFFFD'],
  ];
  for (const [value, expected] of cases) assert.equal(escapeXml(value), expected, JSON.stringify(value));
});

// Values that readers are likely to get wrong.
const tricky = [
  'Quotes " and \' and <b>tags</b> & &amp;',
  'Line one\nline two\r\nline three\rend',
  '\ttabbed\t',
  'Controls \u0001\u001F and \uFFFE',
  'Ünïcödé — 😀 Ελληνικά 漢字',
  '  spaces  ',
  '',
];

test('OPML and Final Draft files are well-formed and read back as written', () => {
  const sections = tricky.map((text, i) => section(`id-${i} "${i}"`, { title: text, content: text }));
  const document = doc([section('top', { title: 'Top' }, sections)], tricky[0]);
  const expected = (text) => text.replace(/[\u0001\u001F\uFFFE]/g, '\uFFFD');

  const opml = exportStructured(document, 'opml', asIs);
  read(opml, 'xmllint', ['--noout']);
  for (const [i, text] of tricky.entries()) {
    const note = read(opml, 'xmllint', ['--xpath', `string(//outline[@zelto_id='id-${i} "${i}"']/@_note)`]);
    // xmllint ends its output with a line feed of its own.
    assert.equal(note.replace(/\n$/, ''), expected(text), `note ${i}`);
    const title = read(opml, 'xmllint', ['--xpath', `string(//outline[@zelto_id='id-${i} "${i}"']/@text)`]);
    assert.equal(title.replace(/\n$/, ''), expected(text), `text ${i}`);
  }
  assert.equal(read(opml, 'xmllint', ['--xpath', 'string(/opml/head/title)']).replace(/\n$/, ''), tricky[0]);

  const fdx = exportStructured(document, 'fdx', asIs);
  read(fdx, 'xmllint', ['--noout']);
  const count = Number(read(fdx, 'xmllint', ['--xpath', 'count(//Paragraph[@Type="Action"])']));
  assert.equal(count, fdx.split('<Paragraph ').length - 1);
  assert.equal(read(fdx, 'xmllint', ['--xpath', 'string(//Paragraph[3]/Text)']).replace(/\n$/, ''), 'Quotes " and \' and <b>tags</b> & &amp;');
});

test('CSV files read back field for field through Python\'s csv', () => {
  const sections = tricky.map((text, i) => section(`s${i}`, { title: text, content: text, synopsis: text, notes: text }));
  const csv = exportStructured(doc(sections), 'csv', asIs);
  const script = 'import csv, json, sys\nwith open(sys.argv[1], newline="", encoding="utf-8") as f:\n  print(json.dumps(list(csv.reader(f))))';
  const records = JSON.parse(read(csv, 'python3', ['-c', script]));
  assert.equal(records.length, tricky.length + 1);
  assert.deepEqual(records[0], ['id', 'parent_id', 'depth', 'type', 'title', 'text', 'front_matter', 'synopsis', 'notes']);
  for (const [i, text] of tricky.entries()) {
    // A cell beginning with a tab is neutralised like a formula.
    const cell = text.startsWith('\t') ? `'${text}` : text;
    assert.deepEqual(records[i + 1], [`s${i}`, '', '0', 'scene', cell, cell, 'false', cell, cell], `record ${i}`);
  }
});

test('CSV cells that a spreadsheet would run as a formula begin with an apostrophe', () => {
  const cases = [
    ['=HYPERLINK("http://x.test/","go")', `"'=HYPERLINK(""http://x.test/"",""go"")"`],
    ["+cmd|' /C calc'!A0", `"'+cmd|' /C calc'!A0"`],
    ['-2+3', `"'-2+3"`],
    ['@SUM(A1)', `"'@SUM(A1)"`],
    ['\t=1+1', `"'\t=1+1"`],
    ['\r=1+1', `"'\r=1+1"`],
    ['a=1, b-2', '"a=1, b-2"'],
    [' =1', '" =1"'],
    ["'quoted", `"'quoted"`],
  ];
  for (const [value, field] of cases) {
    const csv = exportStructured(doc([section('s', { title: value, synopsis: value, notes: value })]), 'csv', () => value);
    const record = csv.split('\r\n')[1];
    assert.equal(record, `"s","","0","scene",${field},${field},"false",${field},${field}`, JSON.stringify(value));
  }
});

test('the MultiMarkdown title line is escaped as the headings are', () => {
  const title = '<img src=x onerror=alert(1)> *Book* [x](y)';
  assert.equal(exportText(doc([], title), 'multimarkdown', tagged),
    'Title: \\<img src=x onerror=alert(1)\\> \\*Book\\* \\[x\\](y)\n');
  const html = new Parser().parse(exportText(doc([], title), 'multimarkdown', tagged));
  const walker = html.walker();
  for (let event = walker.next(); event; event = walker.next()) {
    assert.ok(!['html_inline', 'html_block', 'emph', 'link', 'image'].includes(event.node.type), event.node.type);
  }
});

// The Markdown converter is bundled with Turndown and runs in the browser.
test('Markdown keeps the author\'s text as text and reads back through cmark', async () => {
  const app = await startApp({ path: '/__test/blank' });
  try {
    const titles = ['Part #', 'Stars *and* _under_', 'Tags <b>x</b> & &copy; [link](x)', '#hash', 'Back\\slash `tick`'];
    const prose = [
      '<p>Literal &lt;b&gt;bold&lt;/b&gt; and &lt;script&gt;alert(1)&lt;/script&gt; &amp; &amp;copy; &lt;!-- c --&gt;</p>',
      '<p># not a heading</p><p>1. not a list</p><p>- nor this</p>',
      '<p><b>Bold</b> <i>it</i> <a href="https://x.test/">web</a> <a href="#anchor">in</a> <a href="page.html">rel</a> <a href="javascript:alert(1)">js</a></p>',
      '<ul><li>one</li><li>two</li></ul><h3>Sub</h3><script>steal()</script><img src="x.png">',
    ];
    const markdown = await app.page.evaluate(async ({ titles, prose }) => {
      const { convertMarkdown } = await import('/export/markdown.bundle.mjs');
      const { compileManuscript } = await import('/export/compile-manuscript.mjs');
      const { exportText } = await import('/export/text-export.mjs');
      const items = titles.map((title, i) => ({ id: `s${i}`, type: 'scene', title, content: prose[i] || '' }));
      const compiled = compileManuscript({ title: 'Book', items: [{ id: 'f', type: 'folder', title: 'Folder & <Co>', children: items }] });
      return { file: exportText(compiled, 'md', convertMarkdown), empty: [convertMarkdown(null), convertMarkdown('')] };
    }, { titles, prose });
    assert.deepEqual(markdown.empty, ['', '']);
    assert.match(markdown.file, /\[web\]\(https:\/\/x\.test\/\) in rel js/);
    assert.match(markdown.file, /\n- +one\n- +two\n\n### Sub\n/);
    assert.doesNotMatch(markdown.file, /x\.png|steal/);

    const html = read(markdown.file, 'cmark', []);
    const unescape = (s) => s.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&amp;/g, '&');
    const headings = [...html.matchAll(/<h2>(.*?)<\/h2>/g)].map((m) => unescape(m[1]));
    assert.deepEqual(headings, titles);
    assert.equal(unescape(/<h1>(.*?)<\/h1>/.exec(html)[1]), 'Folder & <Co>');
    const paragraphs = [...html.matchAll(/<p>(.*?)<\/p>/g)].map((m) => m[1]);
    assert.equal(unescape(paragraphs[0]), 'Literal <b>bold</b> and <script>alert(1)</script> & &copy; <!-- c -->');
    assert.deepEqual(paragraphs.slice(1, 4).map(unescape), ['# not a heading', '1. not a list', '- nor this']);
    assert.match(paragraphs[4], /^<strong>Bold<\/strong> <em>it<\/em> <a href="https:\/\/x.test\/">web<\/a> in rel js$/);
  } finally {
    await app.stop();
  }
});

// A Markdown file as a CommonMark reader sees it: one line per block, its
// text as shown (a hard break is "\n", a soft one a space), with what the
// reader made of it marked: headings "#", emphasis "*…*", strong "**…**",
// links "[text](address)", list items "- " and quotes "> "; raw HTML,
// code and rules, which the author never wrote, are marked loudly.
function readMarkdown(markdown) {
  const inline = (node) => {
    let out = '';
    for (let c = node.firstChild; c; c = c.next) {
      if (c.type === 'text') out += c.literal;
      else if (c.type === 'softbreak') out += ' ';
      else if (c.type === 'linebreak') out += '\n';
      else if (c.type === 'emph') out += `*${inline(c)}*`;
      else if (c.type === 'strong') out += `**${inline(c)}**`;
      else if (c.type === 'link') out += `[${inline(c)}](${c.destination})`;
      else out += `<<${c.type} ${c.literal ?? inline(c)}>>`;
    }
    return out;
  };
  const blocks = [];
  const walk = (node, prefix) => {
    for (let c = node.firstChild; c; c = c.next) {
      if (c.type === 'paragraph') blocks.push(prefix + inline(c));
      else if (c.type === 'heading') blocks.push(`${prefix}${'#'.repeat(c.level)} ${inline(c)}`);
      else if (c.type === 'list') walk(c, prefix);
      else if (c.type === 'item') walk(c, `${prefix}- `);
      else if (c.type === 'block_quote') walk(c, `${prefix}> `);
      else blocks.push(`<<${c.type} ${c.literal ?? ''}>>`);
    }
  };
  walk(new Parser().parse(markdown), '');
  return blocks;
}

// Each case is one document with its title, content (stored HTML, cleaned as
// the export dialog cleans it), synopsis and notes, and the blocks a reader
// must find after the heading: every word, as written.
const ROUND_TRIP = [
  { name: 'planning text with markup characters',
    synopsis: 'Note with "quotes" & <angle> brackets',
    notes: 'S *1* and _u_, `c`, [x](y) ![i](z) #5 | ~z~ {b} \\ end\\',
    blocks: ['Note with "quotes" & <angle> brackets', 'S *1* and _u_, `c`, [x](y) ![i](z) #5 | ~z~ {b} \\ end\\'] },
  { name: 'line breaks are kept, blank lines part paragraphs',
    synopsis: 'Line one\nLine two\r\nthree\r\n\n \nNew paragraph\n',
    blocks: ['Line one\nLine two\nthree', 'New paragraph'] },
  { name: 'lines that would start a block stay text',
    notes: '# h\n- l\n+ p\n* s\n1. n\n2) m\n> q\n===\n---\n: d\n~~~\n```\n<div>\n    code\n+',
    blocks: ['# h\n- l\n+ p\n* s\n1. n\n2) m\n> q\n===\n---\n: d\n~~~\n```\n<div>\n    code\n+'] },
  { name: 'tabs and the spaces that start a line',
    synopsis: 'a\tb\n\tindented\n  two\n    four',
    blocks: ['a\tb\n\tindented\n  two\n    four'] },
  { name: 'markup and references in planning text stay text',
    synopsis: '<iframe srcdoc="<script>alert(1)</script>"></iframe>',
    notes: '&amp; &copy; &#9; <!-- c --> <https://e.test> https://e.test',
    blocks: ['<iframe srcdoc="<script>alert(1)</script>"></iframe>', '&amp; &copy; &#9; <!-- c --> <https://e.test> https://e.test'] },
  { name: 'a tab inside content',
    content: '<p>tab\there</p><p>two\t\ttabs</p>',
    blocks: ['tab\there', 'two\t\ttabs'] },
  { name: 'content that would start a block stays text',
    content: '<p>1) not a list</p><p>#</p><p>+</p><p>2024. A year</p><p>= x</p><p>: y</p><p>a<br>- b<br>3) c</p>',
    blocks: ['1) not a list', '#', '+', '2024. A year', '= x', ': y', 'a\n- b\n3) c'] },
  { name: 'stored links, images and frames: only what the editor shows',
    content: '<p><a href="https://phish.example/login">Log in</a> <img src="https://e.test/x.png" alt="img"><iframe srcdoc="<b>x</b>"></iframe> now</p>'
      + '<table><tr><td>cell</td></tr></table><p><b>Bold</b> <i>it</i></p><ul><li>one</li></ul>',
    blocks: ['Log in now', 'cell', '**Bold** *it*', '- one'] },
  { name: 'a title with markup characters',
    title: '1. <b>Part</b> #2 & *x* | ~y~',
    blocks: [] },
];

test('Markdown and MultiMarkdown read back through a CommonMark reader word for word', async () => {
  const app = await startApp({ path: '/__test/blank' });
  try {
    // The editor's cleaning uses the page's sanitizer.
    await app.page.addScriptTag({ url: '/vendor/purify.js' });
    const files = await app.page.evaluate(async (cases) => {
      const { convertMarkdown } = await import('/export/markdown.bundle.mjs');
      const { cleanSectionContent } = await import('/export/section-content.mjs');
      const { compileManuscript } = await import('/export/compile-manuscript.mjs');
      const { exportText } = await import('/export/text-export.mjs');
      return cases.map(({ title, content, synopsis, notes }) => {
        const item = { id: 's', type: 'scene', title: title ?? 'T', content: content ?? '', synopsis, notes };
        const compiled = compileManuscript({ title: 'Book', items: [item] },
          { includeSynopsis: true, includeNotes: true, cleanContent: cleanSectionContent });
        return { md: exportText(compiled, 'md', convertMarkdown), mmd: exportText(compiled, 'multimarkdown', convertMarkdown) };
      });
    }, ROUND_TRIP);
    ROUND_TRIP.forEach(({ name, title, blocks }, i) => {
      const heading = `# ${title ?? 'T'}`;
      assert.deepEqual(readMarkdown(files[i].md), [heading, ...blocks], `${name} (md)\n${files[i].md}`);
      assert.deepEqual(readMarkdown(files[i].mmd), ['Title: Book', heading, ...blocks], `${name} (mmd)\n${files[i].mmd}`);
    });
  } finally {
    await app.stop();
  }
});

// Every writer keeps a link exactly when the semantic reading does, so the
// confirmation's unsafe-link-omitted says what the Markdown file holds.
test('Markdown writes a link exactly when the other writers do', async () => {
  const app = await startApp({ path: '/__test/blank' });
  const hrefs = ['https://x.test/a', ' https://x.test/a b ', 'HTTP://X.test', 'mailto:a@x.test', 'https://exa mple.com/a b',
    'https://x.test:99999/', '#anchor', 'page.html', 'javascript:alert(1)', 'data:text/html,x', ''];
  try {
    const results = await app.page.evaluate(async (hrefs) => {
      const { convertMarkdown } = await import('/export/markdown.bundle.mjs');
      const { parseSemanticContent } = await import('/export/semantic-content.mjs');
      const { allowedLink } = await import('/export/export-link.mjs');
      return hrefs.map((href) => {
        const link = document.createElement('a');
        link.setAttribute('href', href);
        link.textContent = 'word';
        const { blocks, warnings } = parseSemanticContent(link.outerHTML);
        const runLink = blocks[0].runs[0].link;
        return { markdown: convertMarkdown(link.outerHTML), written: runLink ? allowedLink(runLink) : null, warnings };
      });
    }, hrefs);
    hrefs.forEach((href, i) => {
      const { markdown, written, warnings } = results[i];
      const expected = written ? `[word](${written})` : 'word';
      assert.deepEqual(readMarkdown(markdown), [expected], href);
      assert.equal(warnings.includes('unsafe-link-omitted'), href.trim() !== '' && !written, href);
    });
    assert.deepEqual(results.map((r) => r.written), [
      'https://x.test/a', 'https://x.test/a%20b', 'http://x.test/', 'mailto:a@x.test', null, null, null, null, null, null, null]);
  } finally {
    await app.stop();
  }
});

test('Markdown converted a few blocks at a time is the whole conversion, wherever it is cut', async () => {
  const app = await startApp({ path: '/__test/blank' });
  try {
    const bodies = [
      '<p>One</p><p>Two <b>bold</b></p><h2>Head</h2><ul><li>a</li><li>b</li></ul><ol><li>c</li></ol><blockquote><p>q</p></blockquote><hr><p>End</p>',
      // Blank blocks at either end and between, a line break at a block's end.
      '<p></p><p><br></p><p>a<br></p><p></p><p></p><p>b  </p><p>\tTabbed</p><p></p>',
      // Blank text between blocks; bare text and inline elements at the top,
      // which no cut may separate.
      '<p>x</p>\n  <p>y</p>\n<p>z</p>text <i>inline</i> more<p>after</p>',
      // The author's literal text, the cut's own word among it.
      '<p>zeltocut</p><p># not a heading</p><p>1. not a list</p><pre>code\n  kept</pre><p>zeltocut</p>',
      '', '<p></p>', 'only text', '<p>one</p>',
    ];
    const results = await app.page.evaluate(async (list) => {
      const { convertMarkdown, convertMarkdownInPieces } = await import('/export/markdown.bundle.mjs');
      const whole = (steps) => {
        let step = steps.next();
        while (!step.done) step = steps.next();
        return step.value;
      };
      return list.map((html) => ({
        html,
        whole: convertMarkdown(html),
        pieces: [1, 2, 3, 4, 5, 7].map((nodes) => whole(convertMarkdownInPieces(html, { nodes }))).concat(whole(convertMarkdownInPieces(html))),
      }));
    }, bodies);
    for (const { html, whole, pieces } of results) {
      for (const piece of pieces) assert.equal(piece, whole, html);
    }
    assert.match(results[0].whole, /^One\n\nTwo \*\*bold\*\*\n\n## Head\n/);
  } finally {
    await app.stop();
  }
});
