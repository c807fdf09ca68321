// Build-time step of the page set: compiles the page's style sheet with the
// Tailwind command-line compiler, bundles the icons the page uses, and
// declares the shipped fonts. Writes into <out-dir>:
//   styles/tailwind.css, vendor/lucide.js, fonts/fonts.css and
//   page-assets.list (one "<served path>\t<file>" line per file to embed).
// Files are rewritten only when their content changes.
//
// Usage: node tools/page-assets/build.mjs <out-dir>
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildFontFaces } from './fonts.mjs';
import { iconEntrySource, pageIconNames } from './icons.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, '..', '..');
const outDir = resolve(process.argv[2] || join(root, 'build', 'generated', 'page-assets'));

function writeIfChanged(file, text) {
  mkdirSync(dirname(file), { recursive: true });
  if (existsSync(file) && readFileSync(file, 'utf8') === text) return;
  writeFileSync(`${file}.tmp`, text);
  renameSync(`${file}.tmp`, file);
}

function fail(message) {
  console.error(`page assets: ${message}`);
  process.exit(1);
}

// The style sheet: Tailwind's compiler scans src/ for class names.
function buildStyles() {
  const cli = join(root, 'node_modules', '@tailwindcss', 'cli', 'dist', 'index.mjs');
  if (!existsSync(cli)) fail(`${cli} is missing: run scripts/install-deps.sh (npm ci) first`);
  const temporary = join(outDir, 'styles', 'tailwind.css.new');
  mkdirSync(dirname(temporary), { recursive: true });
  execFileSync(process.execPath, [cli, '--input', join(here, 'tailwind.css'), '--output', temporary, '--minify', '--silent'], {
    cwd: root,
    stdio: ['ignore', 'inherit', 'inherit'],
  });
  const css = readFileSync(temporary, 'utf8');
  rmSync(temporary);
  if (!css.includes('.hidden{display:none}')) fail('the compiled style sheet lacks the utilities the page uses');
  writeIfChanged(join(outDir, 'styles', 'tailwind.css'), css);
}

// The icons: only those the page names, bundled with lucide's drawing code.
async function buildIcons() {
  const { names, unknown } = pageIconNames(root);
  if (unknown.length) fail(`unknown Lucide icons named by the page:\n  ${unknown.join('\n  ')}`);
  const require = createRequire(join(root, 'package.json'));
  const esbuild = require('esbuild');
  const result = await esbuild.build({
    stdin: { contents: iconEntrySource(names), resolveDir: root, loader: 'js' },
    bundle: true,
    format: 'iife',
    minify: true,
    legalComments: 'eof',
    write: false,
    target: 'es2020',
    logLevel: 'silent',
  });
  writeIfChanged(join(outDir, 'vendor', 'lucide.js'), result.outputFiles[0].text);
  writeIfChanged(join(outDir, 'vendor', 'lucide-icons.txt'), `${names.join('\n')}\n`);
}

function buildFonts() {
  const { css, files } = buildFontFaces(root);
  writeIfChanged(join(outDir, 'fonts', 'fonts.css'), css);
  return files;
}

buildStyles();
await buildIcons();
const fonts = buildFonts();
const list = [
  ['/styles/tailwind.css', join(outDir, 'styles', 'tailwind.css')],
  ['/vendor/lucide.js', join(outDir, 'vendor', 'lucide.js')],
  ['/fonts/fonts.css', join(outDir, 'fonts', 'fonts.css')],
  ...fonts.map(({ path, file }) => [path, file]),
];
// Always written: the embed step runs after this one.
writeFileSync(join(outDir, 'page-assets.list'), list.map(([path, file]) => `${path}\t${file}\n`).join(''));
