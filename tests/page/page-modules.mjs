// The page's modules, reachable from tests: every export of the page's
// modules becomes a name of the test's page scope, as the functions were
// before the page was split into modules. A name whose module has a setter
// (setActiveItemId for activeItemId) can be assigned; any other assignment
// throws, so a test never believes it replaced a module's function.
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { repoRoot } from './load-scripts.mjs';

export const PAGE_LAYERS = ['model', 'state', 'ui', 'views', 'start'];

// The served paths of the page's modules below a folder of src/app.
function modulesIn(folder) {
  return readdirSync(join(repoRoot, 'src/app', folder), { withFileTypes: true })
    .sort((a, b) => a.name.localeCompare(b.name))
    .flatMap((entry) => (entry.isDirectory() ? modulesIn(`${folder}/${entry.name}`)
      : entry.name.endsWith('.js') ? [`/app/${folder}/${entry.name}`] : []));
}

// The served paths of the page's modules, lowest layer first.
export const PAGE_MODULES = PAGE_LAYERS.flatMap(modulesIn);

// Runs in the page (either engine): imports each module and names its exports.
export async function exposePageModules(paths) {
  for (const path of paths) {
    const module = await import(path);
    for (const name of Object.keys(module)) {
      if (Object.prototype.hasOwnProperty.call(globalThis, name)) continue;
      const setter = module[`set${name[0].toUpperCase()}${name.slice(1)}`];
      Object.defineProperty(globalThis, name, {
        configurable: true,
        get: () => module[name],
        set: (value) => {
          if (typeof setter !== 'function') throw new TypeError(`${name} is an export of ${path}: it cannot be replaced`);
          setter(value);
        },
      });
    }
  }
}
