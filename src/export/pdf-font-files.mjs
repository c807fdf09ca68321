// The PDF writer's fonts as bytes, inlined when the bundle is built: Roboto
// in its four faces (regular, medium for bold, italic, medium italic) and Noto
// Sans Tamil (the Tamil subset, regular and bold, WOFF, as published by
// Fontsource).
export { default as robotoRegular } from 'pdfmake/fonts/Roboto/Roboto-Regular.ttf';
export { default as robotoMedium } from 'pdfmake/fonts/Roboto/Roboto-Medium.ttf';
export { default as robotoItalic } from 'pdfmake/fonts/Roboto/Roboto-Italic.ttf';
export { default as robotoMediumItalic } from 'pdfmake/fonts/Roboto/Roboto-MediumItalic.ttf';
export { default as tamilRegular } from '@fontsource/noto-sans-tamil/files/noto-sans-tamil-tamil-400-normal.woff';
export { default as tamilBold } from '@fontsource/noto-sans-tamil/files/noto-sans-tamil-tamil-700-normal.woff';
