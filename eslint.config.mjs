// The page's scripts name nothing that is not declared: a name a module
// forgot to import would otherwise fail only when its line runs in the
// window (the page tests name every module's exports globally, so they
// cannot see it). Checked by scripts/test.sh.
import globals from 'globals';

// Names the page's classic scripts and vendored libraries put on the page.
const PAGE_SCRIPT_GLOBALS = {
  DOMPurify: 'readonly',
  rememberFirstPaintTheme: 'readonly'
};

export default [
  {
    files: ['src/**/*.js', 'src/**/*.mjs'],
    languageOptions: {
      ecmaVersion: 2024,
      sourceType: 'module',
      globals: { ...globals.browser, ...PAGE_SCRIPT_GLOBALS }
    },
    linterOptions: { reportUnusedDisableDirectives: 'off' },
    rules: { 'no-undef': 'error' }
  },
  {
    files: ['src/app/first-paint-theme.js', 'src/app/early-start-answers.js'],
    languageOptions: { sourceType: 'script' }
  },
  {
    files: ['src/**/*worker*.mjs', 'src/**/*worker*.js'],
    languageOptions: { globals: { ...globals.worker } }
  }
];
