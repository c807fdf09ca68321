// The PDF writer's second font: Noto Sans Tamil (the Tamil subset, regular
// and bold, WOFF, as published by Fontsource) as base64 text, inlined when
// the bundle is built.
export { default as tamilRegular } from '@fontsource/noto-sans-tamil/files/noto-sans-tamil-tamil-400-normal.woff';
export { default as tamilBold } from '@fontsource/noto-sans-tamil/files/noto-sans-tamil-tamil-700-normal.woff';
