// Compiling a manuscript for export, and reading section HTML as formatted
// blocks and as plain text.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { compileManuscript } from '../../src/export/compile-manuscript.mjs';
import { startApp, closeBrowser } from './harness.mjs';
import { DRIVE_OFF } from './page-helpers.mjs';

after(closeBrowser);

const scene = (id, extra = {}) => ({ id, type: 'scene', title: `T-${id}`, content: `<p>${id}</p>`, ...extra });
const folder = (id, children, extra = {}) => ({ id, type: 'folder', title: `T-${id}`, content: '', children, ...extra });
const roots = [
  folder('root-character', [scene('char-1')], { rootSection: 'character' }),
  folder('root-notes', [], { rootSection: 'notes' }),
];
// part-1 { s1, s2 }, s3, part-2 { part-3 { s4 } }, the reference sections.
const manuscript = () => ({
  title: 'Atlas',
  items: [
    folder('part-1', [scene('s1', { synopsis: 'Syn 1', notes: 'Note 1' }), scene('s2')]),
    scene('s3'),
    folder('part-2', [folder('part-3', [scene('s4')])]),
    folder('empty', []),
    { id: 'ref', type: 'character', title: 'Ref' },
    ...roots,
  ],
});

// A compact picture of the tree: id, "*" for structural, children in brackets.
const shape = (sections) =>
  sections.map((s) => (s.structural ? '*' : '') + s.id + (s.children.length ? `[${shape(s.children)}]` : '')).join(' ');

test('the compiler selects, orders and marks the chosen sections', () => {
  const cases = [
    { name: 'everything outside the reference sections, in manuscript order',
      options: {}, shape: 'part-1[s1 s2] s3 part-2[part-3[s4]] empty' },
    { name: 'a document in an unselected folder keeps the folder as structure',
      options: { includeIds: ['s4'] }, shape: '*part-2[*part-3[s4]]' },
    { name: 'unselected folders without selected descendants disappear',
      options: { includeIds: ['s3', 'part-1'] }, shape: 'part-1 s3' },
    { name: 'an order entry puts its ids first, the rest after in manuscript order',
      options: { orderByParent: { '': ['s3'], 'part-1': ['s2'] } }, shape: 's3 part-1[s2 s1] part-2[part-3[s4]] empty' },
    { name: 'an empty order entry changes nothing',
      options: { includeIds: ['s1', 's2'], orderByParent: { '': [], 'part-1': [] } }, shape: '*part-1[s1 s2]' },
  ];
  for (const { name, options, shape: expected } of cases) {
    assert.equal(shape(compileManuscript(manuscript(), options).sections), expected, name);
  }
});

test('the compiler refuses what it cannot compile, first failure first', () => {
  const duplicate = manuscript();
  duplicate.items[2].children[0].children.push(scene('s1'));
  const noId = manuscript();
  noId.items[1].id = '';
  const cases = [
    { name: 'no manuscript', manuscript: null, options: {}, error: 'Invalid manuscript' },
    { name: 'items not a list', manuscript: { items: {} }, options: {}, error: 'Invalid manuscript' },
    { name: 'a repeated id, even unselected', manuscript: duplicate, options: { includeIds: ['s3'] }, error: 'Sections must have unique IDs' },
    { name: 'an empty id', manuscript: noId, options: {}, error: 'Sections must have unique IDs' },
    { name: 'an order entry naming a dropped child', manuscript: manuscript(), options: { includeIds: ['s1'], orderByParent: { 'part-1': ['s2'] } }, error: 'Invalid section order' },
    { name: 'an order entry repeating an id', manuscript: manuscript(), options: { orderByParent: { '': ['s3', 's3'] } }, error: 'Invalid section order' },
    { name: 'an order entry that is not a list', manuscript: manuscript(), options: { orderByParent: { '': 's3' } }, error: 'Invalid section order' },
    { name: 'a reference item', manuscript: manuscript(), options: { includeIds: ['s1', 'ref'] }, error: 'Unknown section: ref' },
    { name: 'inside a root section', manuscript: manuscript(), options: { includeIds: ['char-1', 'nope'] }, error: 'Unknown section: char-1' },
    { name: 'a root section', manuscript: manuscript(), options: { includeIds: ['root-notes'] }, error: 'Unknown section: root-notes' },
    { name: 'nothing selected', manuscript: manuscript(), options: { includeIds: [] }, error: 'Select at least one section' },
    { name: 'only reference sections', manuscript: { title: 'x', items: roots }, options: {}, error: 'Select at least one section' },
  ];
  for (const { name, manuscript: m, options, error } of cases) {
    assert.throws(() => compileManuscript(m, options), (e) => e instanceof TypeError && e.message === error, name);
  }
});

test('compiled sections carry only the fields asked for', () => {
  const compiled = compileManuscript(manuscript(), {
    includeIds: ['s1', 's2', 's4'], includeSynopsis: true, includeNotes: true, frontMatterIds: ['s1', 'part-2'],
  });
  assert.equal(compiled.version, 1);
  assert.equal(compiled.title, 'Atlas');
  const [part1, part2] = compiled.sections;
  assert.deepEqual(part1.children[0], {
    id: 's1', type: 'scene', title: 'T-s1', content: '<p>s1</p>', structural: false, frontMatter: true,
    children: [], synopsis: 'Syn 1', notes: 'Note 1',
  });
  // Missing synopsis and notes are empty; structural sections have none and are never front matter.
  assert.equal(part1.children[1].synopsis, '');
  assert.equal(part1.children[1].notes, '');
  assert.deepEqual(Object.keys(part2).sort(), ['children', 'content', 'frontMatter', 'id', 'structural', 'title', 'type']);
  assert.deepEqual([part2.title, part2.content, part2.frontMatter], ['', '', false]);

  for (const title of [undefined, null, '']) {
    assert.equal(compileManuscript({ title, items: [scene('a')] }).title, 'Untitled book');
  }
  // Ids and fields that are not strings are compiled as strings.
  const numbered = compileManuscript({ title: 7, items: [{ id: 5, type: 'scene' }] });
  assert.deepEqual([numbered.title, numbered.sections[0].id, numbered.sections[0].title, numbered.sections[0].content], ['7', '5', '', '']);
});

// The HTML readers need a DOM: they run in Chromium, on a page of the app's origin.
test('section HTML reads as blocks of runs, with what an export would lose', async () => {
  const app = await startApp({ path: '/__test/blank' });
  try {
    const results = await app.page.evaluate(async () => {
      const { parseSemanticContent, plainText, richParagraphs } = await import('/export/semantic-content.mjs');
      const html = [
        'one<br>two',
        '<p><b>Bold</b> plain</p>',
        '<p><a href=" https://x.test/a ">site</a><a href="page.html">rel</a><a href="">empty</a><a>none</a></p>',
        '<p><a href="https://x.test:99999/">bad port</a><a href="https://x.test/a b">spaced path</a></p>',
        '<p><A HREF="MAILTO:me@x.test"><strong><em><u>all</u></em></strong></A></p>',
        '<blockquote><p>quoted</p></blockquote>',
        '<ul><li><p>item</p></li></ul>',
        'before<h2>head</h2> <p></p>after',
        '<script>alert(1)</script><img src="x.png"><figure><figcaption>cap</figcaption></figure><table><tr><td>a</td><td>b</td></tr></table><style>p{}</style>',
        '<a href="https://x.test/out"><a href="javascript:alert(1)">inner</a></a>',
        '<!-- note --><span style="font-weight:bold">x</span><s>y</s><code>z</code>',
        null,
      ];
      return {
        semantic: html.map((h) => parseSemanticContent(h)),
        rich: richParagraphs('<p><i>a</i></p>'),
        missingDocument: (() => {
          try {
            parseSemanticContent('x', null);
            return null;
          } catch (e) {
            return e.message;
          }
        })(),
        plain: [
          '<p>first</p><p></p><p></p><p>last</p>',
          'one<br>two',
          '<div><p>a</p></div><p>b</p>',
          '<script>x</script><style>y</style><p> text <img src="x"></p><table><tr><td>a</td><td>b</td></tr></table>',
          null,
          '<h1>T</h1>\n\n\n<p>x</p>',
          '<p>\t=1+1</p>\n',
        ].map(plainText),
      };
    });
    const [br, bold, links, invalidLinks, marks, quote, list, mixed, lost, nested, inline, none] = results.semantic;
    assert.deepEqual(br, { version: 1, blocks: [{ type: 'paragraph', runs: [{ text: 'one' }, { text: '\n' }, { text: 'two' }] }], warnings: [] });
    assert.deepEqual(bold.blocks, [{ type: 'paragraph', runs: [{ text: 'Bold', bold: true }, { text: ' plain' }] }]);
    assert.deepEqual(links.blocks[0].runs, [
      { text: 'site', link: 'https://x.test/a' }, { text: 'rel' }, { text: 'empty' }, { text: 'none' },
    ]);
    assert.deepEqual(links.warnings, ['unsafe-link-omitted']);
    // An allowed scheme that is no valid URL loses its target as well.
    assert.deepEqual(invalidLinks.blocks[0].runs, [{ text: 'bad port' }, { text: 'spaced path', link: 'https://x.test/a b' }]);
    assert.deepEqual(invalidLinks.warnings, ['unsafe-link-omitted']);
    assert.deepEqual(marks.blocks[0].runs, [{ text: 'all', link: 'MAILTO:me@x.test', bold: true, italics: true, underline: true }]);
    assert.deepEqual(quote.blocks, [{ type: 'paragraph', runs: [{ text: 'quoted' }] }, { type: 'blockquote', runs: [] }]);
    assert.deepEqual(list.blocks, [{ type: 'paragraph', runs: [{ text: 'item' }] }, { type: 'list-item', runs: [] }]);
    assert.deepEqual(mixed.blocks, [
      { type: 'paragraph', runs: [{ text: 'before' }] },
      { type: 'heading2', runs: [{ text: 'head' }] },
      { type: 'paragraph', runs: [{ text: ' ' }] },
      { type: 'paragraph', runs: [] },
      { type: 'paragraph', runs: [{ text: 'after' }] },
    ]);
    assert.deepEqual(lost.warnings, ['unsupported-content', 'image-omitted', 'table-structure-omitted']);
    assert.deepEqual(lost.blocks, [{ type: 'paragraph', runs: [{ text: 'a' }, { text: 'b' }] }]);
    // The parser closes the outer link; the unsafe one loses its target only.
    assert.deepEqual(nested.warnings, ['unsafe-link-omitted']);
    assert.deepEqual(inline.blocks, [{ type: 'paragraph', runs: [{ text: 'x' }, { text: 'y' }, { text: 'z' }] }]);
    assert.deepEqual(none, { version: 1, blocks: [], warnings: [] });
    assert.deepEqual(results.rich, [{ type: 'paragraph', runs: [{ text: 'a', italics: true }] }]);
    assert.equal(results.missingDocument, 'A DOM document is required');
    assert.deepEqual(results.plain, ['first\n\nlast', 'one\ntwo', 'a\n\nb', 'text \nab', '', 'T\n\nx', '\t=1+1']);
  } finally {
    await app.stop();
  }
});

// The export takes content that is already clean as it stands and cleans the
// rest with the editor's own cleaning: either way every writer must read what
// the editor shows, word for word and block for block.
test('content is compiled as the editor shows it', async () => {
  const app = await startApp({ stubs: DRIVE_OFF });
  try {
    const html = [
      '<p>Editor <b>bold</b> <span style="font-weight: bold; color: red;">styled</span><br>line</p><div><i>x</i> <u>y</u></div>',
      '<ul><li>one</li><li><ol><li>two</li></ol></li></ul><h2>Head</h2><blockquote>quote</blockquote>',
      '<p><a href="https://phish.example/login">Log in</a> <img src="https://e.test/x.png" alt="alt">now</p>',
      '<iframe srcdoc="<script>alert(1)</script>">f</iframe><script>s()</script><style>p{}</style><object>o</object>',
      '<table><thead><tr><th>head</th></tr></thead><tbody><tr><td>a</td><td>b</td></tr></tbody></table>',
      '<svg><text>svg</text></svg><math><mi>m</mi></math><template>t</template><noscript>n</noscript>',
      '<textarea>area</textarea><select><option>opt</option></select><button>btn</button><pre>\tpre</pre>',
      '<p class="c" id="i" onclick="x()" style="position: fixed; color: red">attrs</p><!-- comment --><s>s</s><code>c</code>',
      '<p>a &lt;b&gt; &amp; &copy; a < b</p>',
      '<figure><figcaption>cap</figcaption></figure><details><summary>sum</summary>det</details>',
      // Read by the export's worker's own parser: where parsers are easiest
      // to get wrong.
      '\r\n <p>a<table><tr><td>b</td></tr></table>c</p><p>d<p>e</p></p><table>fostered<tr><td>cell</table>',
      '<b>a<i>b</b>c</i>d<p><u>u<div>in</div>after</u></p><a href="https://x.test/">one<a href="https://y.test/">two</a></a>',
      '<p>&amp;copy &notin; &notit; &nbsp;&#0;&#x110000;&#128;\0nul\r\rcr</p></br><br/><pre>\n\npre</pre><ul><li>a<li>b</ul>',
      '<h1>h<h2>i</h2></h1><blockquote><p>q</p>tail</blockquote><s><strike><sub>x</sub></strike></s><hr>rule<wbr>end',
      // Left to the page: a form whose field shadows its properties, a
      // custom element, what the parser reads as a comment.
      '<form><input name="nodeName">f<b>b</b></form><x-y>custom</x-y><p>1 </ 2> 3</p>',
      // A byte order mark and a lone surrogate, which the worker is handed
      // differently.
      '\uFEFF<p>bom</p>', '<p>lone \uD800 surrogate</p>',
    ];
    // The texts the worker reads (the others hold something read on the page).
    const offPage = [10, 11, 12, 13, 15, 16, 0, 1, 2, 3, 4, 8, 9];
    let results = await app.page.evaluate(async ({ html, offPage }) => {
      const { cleanSectionContent } = await import('/export/section-content.mjs');
      const { cleanEditorHtml } = await import('/app/model/text-content.js');
      const { parseSemanticContent, plainText } = await import('/export/semantic-content.mjs');
      const { compileManuscript } = await import('/export/compile-manuscript.mjs');
      const { readSections } = await import('/export/export-run.mjs');
      const { isReadableOffPage } = await import('/export/stored-html.mjs');
      const read = (h) => ({ blocks: parseSemanticContent(h).blocks, text: plainText(h) });
      const manuscript = { items: html.map((content, i) => ({ id: `s${i}`, type: 'scene', content })) };
      const compiled = compileManuscript(manuscript, { cleanContent: cleanSectionContent });
      // The dialog's own reading, a piece at a time: each text alone, and
      // all of them in one long section (characters outside the basic
      // plane, CR LF line ends), whose parsing and cleaning is cut into many
      // pieces.
      const long = `${html.join('<p>\u{1F600}\r\nCR LF</p>')}`.repeat(120);
      const longOffPage = `${offPage.map((i) => html[i]).join('<p>\u{1F600}\r\nCR LF</p>')}`.repeat(120);
      const inDialog = compileManuscript({ items: [...manuscript.items, { id: 'long', type: 'scene', content: long },
        { id: 'long-off-page', type: 'scene', content: longOffPage }] }, {});
      const reading = await readSections(inDialog, 'txt');
      const readInDialog = (section) => ({ blocks: reading.of(section).blocks, text: reading.of(section).text });
      return {
        each: html.map((h, i) => ({
          exported: read(compiled.sections[i].content),
          dialog: readInDialog(inDialog.sections[i]),
          editor: read(cleanEditorHtml(h)),
          warnings: parseSemanticContent(compiled.sections[i].content).warnings,
        })),
        long: { dialog: readInDialog(inDialog.sections.at(-2)), editor: read(cleanEditorHtml(long)), length: long.length },
        longOffPage: { dialog: readInDialog(inDialog.sections.at(-1)), editor: read(cleanEditorHtml(longOffPage)) },
        readableOffPage: html.map(isReadableOffPage),
      };
    }, { html, offPage });
    results.each.forEach(({ exported, dialog, editor, warnings }, i) => {
      assert.deepEqual(exported, editor, html[i]);
      assert.deepEqual(dialog, editor, html[i]);
      assert.deepEqual(warnings, [], html[i]);
    });
    assert.ok(results.long.length > 4 * 32 * 1024);
    assert.deepEqual(results.long.dialog, results.long.editor);
    assert.deepEqual(results.longOffPage.dialog, results.longOffPage.editor);
    assert.deepEqual(results.readableOffPage.flatMap((readable, i) => (readable ? [i] : [])), [...offPage].sort((a, b) => a - b));
    results = results.each;
    assert.equal(results[2].exported.text, 'Log in now');
  } finally {
    await app.stop();
  }
});
