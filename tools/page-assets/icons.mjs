// The page's icons: the names the page's markup and scripts use, and a small
// script holding just those icons from the pinned lucide package, with the
// library's own drawing function (window.lucide.createIcons and
// window.lucide.icons, as the full build offers them).
//
// A name counts as used where it is written whole in one of these places:
//   data-lucide="name" (markup, or markup text in a script),
//   setAttribute('data-lucide', 'name'),
//   a string argument of a function whose name ends in Icon or IconButton
//     (createLucideIcon('folder', ...), createIconButton('copy', ...)),
//   an `icon: 'name'` property, or a value of an object assigned to a
//     constant whose name ends in _ICONS.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { createRequire } from 'node:module';

const NAME = /^[a-z0-9]+(?:-[a-z0-9]+)*$/;
const QUOTED = /(['"`])([a-z0-9]+(?:-[a-z0-9]+)*)\1/g;

// Every markup and script file of the page set.
export function pageSourceFiles(root) {
  const out = [];
  const walk = (dir) => {
    for (const entry of readdirSync(dir)) {
      const path = join(dir, entry);
      if (statSync(path).isDirectory()) walk(path);
      else if (/\.(html|js|mjs)$/.test(entry) && !/\.bundle\.mjs$/.test(entry)) out.push(path);
    }
  };
  walk(join(root, 'src'));
  return out.sort();
}

// The text between an opening bracket at `start` and its partner.
function bracketed(text, start) {
  const open = text[start];
  const close = { '(': ')', '{': '}' }[open];
  let depth = 0;
  for (let i = start; i < text.length; i += 1) {
    if (text[i] === open) depth += 1;
    else if (text[i] === close) {
      depth -= 1;
      if (depth === 0) return text.slice(start + 1, i);
    }
  }
  return '';
}

function quotedNames(text) {
  return [...text.matchAll(QUOTED)].map((m) => m[2]);
}

export function iconNamesInText(text) {
  const names = new Set();
  for (const m of text.matchAll(/data-lucide=\\?["']([^"'\\]+)\\?["']/g)) names.add(m[1]);
  for (const m of text.matchAll(/['"]data-lucide['"]\s*,\s*['"]([^'"]+)['"]/g)) names.add(m[1]);
  for (const m of text.matchAll(/\b\w*Icon(?:Button)?\s*\(/g)) {
    const args = bracketed(text, m.index + m[0].length - 1);
    // Class lists and labels are strings too; only kebab-case words can be icon names.
    quotedNames(args).forEach((name) => names.add(name));
  }
  for (const m of text.matchAll(/\bicon\s*:\s*['"]([^'"]+)['"]/g)) names.add(m[1]);
  for (const m of text.matchAll(/\b[A-Z0-9_]*_ICONS\s*=\s*(?:Object\.freeze\()?\s*\{/g)) {
    const body = bracketed(text, m.index + m[0].length - 1);
    for (const v of body.matchAll(/:\s*(['"])([^'"]+)\1/g)) names.add(v[2]);
  }
  return names;
}

export const componentName = (name) => name.split('-').map((part) => part.charAt(0).toUpperCase() + part.slice(1)).join('');

// The used names that are Lucide icons, and the ones named in an icon-only
// place (data-lucide) that are not: a misspelt icon fails the build.
export function pageIconNames(root) {
  const require = createRequire(join(root, 'package.json'));
  const { icons } = require('lucide');
  const used = new Set();
  const unknown = [];
  for (const file of pageSourceFiles(root)) {
    const text = readFileSync(file, 'utf8');
    const strict = new Set();
    for (const m of text.matchAll(/data-lucide=\\?["']([^"'\\]+)\\?["']/g)) strict.add(m[1]);
    for (const m of text.matchAll(/['"]data-lucide['"]\s*,\s*['"]([^'"]+)['"]/g)) strict.add(m[1]);
    for (const name of iconNamesInText(text)) {
      if (NAME.test(name) && icons[componentName(name)]) used.add(name);
      else if (strict.has(name)) unknown.push(`${relative(root, file)}: ${name}`);
    }
  }
  return { names: [...used].sort(), unknown };
}

// The entry module esbuild bundles into the page's icon script.
export function iconEntrySource(names) {
  const imports = names.map((name) => `${componentName(name)}`);
  return [
    `import { createIcons, ${imports.join(', ')} } from 'lucide';`,
    `window.lucide = Object.freeze({ createIcons, icons: Object.freeze({ ${imports.join(', ')} }) });`,
    '',
  ].join('\n');
}
