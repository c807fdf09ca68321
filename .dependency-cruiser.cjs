// The page's layers (src/app): model → state → ui → views → start. Each layer
// imports only from the layers below it, a view imports no other view, and no
// module imports itself back through others. Checked by scripts/test.sh.
const LAYERS = ['model', 'state', 'ui', 'views', 'start'];

const above = (layer) => LAYERS.slice(LAYERS.indexOf(layer) + 1);

module.exports = {
  forbidden: [
    {
      name: 'no-circular',
      comment: 'A module never imports itself back through other modules.',
      severity: 'error',
      from: { path: '^src/app/' },
      to: { circular: true },
    },
    ...LAYERS.slice(0, -1).map((layer) => ({
      name: `${layer}-imports-only-below`,
      comment: `The ${layer} layer imports nothing from the layers above it (${above(layer).join(', ')}).`,
      severity: 'error',
      from: { path: `^src/app/${layer}/` },
      to: { path: `^src/app/(${above(layer).join('|')})/` },
    })),
    {
      name: 'views-import-no-other-view',
      comment: 'A view imports no other view: what several views show is announced by the state layer.',
      severity: 'error',
      from: { path: '^src/app/views/([^/.]+)' },
      to: { path: '^src/app/views/', pathNot: '^src/app/views/$1[/.]' },
    },
    {
      name: 'not-to-unresolvable',
      comment: 'Every import of the page names a file that is there.',
      severity: 'error',
      from: { path: '^src/app/' },
      to: { couldNotResolve: true },
    },
  ],
  options: {
    doNotFollow: { path: 'node_modules' },
    includeOnly: '^src/',
    moduleSystems: ['es6'],
  },
};
