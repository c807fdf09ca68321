// What the four document writers share: the flattened sections, the
// paragraphs of a section, the page layout and the links they may write.
// Plain functions over the compiled manuscript; no library is needed here.

export const MARGIN_ERROR = 'Margins must be non-negative and leave a printable area.';

const A4 = { width: 595.28, height: 841.89 };
const LETTER = { width: 612, height: 792 };
const COLOUR = /^#[0-9a-f]{6}$/i;

// Depth-first list of the sections that carry text, each with its depth;
// structural sections are left out but still count in their children's depth.
export function flattenSections(compiled) {
  const out = [];
  const walk = (sections, depth) => {
    for (const section of sections ?? []) {
      if (!section) continue;
      if (!section.structural) out.push({ section, depth });
      walk(section.children, depth + 1);
    }
  };
  walk(compiled?.sections, 0);
  return out;
}

// The content's paragraphs as blocks of runs: the rich conversion's blocks
// when there is one (a bare list of runs counts as a paragraph), otherwise
// one paragraph per line of the plain text.
export function sectionParagraphs(html, toText, toRich) {
  if (typeof toRich === 'function') {
    return (toRich(html) ?? []).map((block) => (Array.isArray(block)
      ? { type: 'paragraph', runs: block }
      : { type: String(block?.type ?? 'paragraph'), runs: Array.isArray(block?.runs) ? block.runs : [] }));
  }
  return String(toText(html) ?? '').split('\n').map((line) => ({ type: 'paragraph', runs: [{ text: line }] }));
}

export const isHeadingBlock = (block) => String(block?.type ?? '').startsWith('heading');

function marginValue(settings, side) {
  const own = settings[side];
  const value = own !== undefined && own !== null ? own : (settings.margin ?? 72);
  if (typeof value === 'string' && value.trim() === '') return NaN;
  return Number(value);
}

// Page size, margins (points) and colours from the print-layout settings;
// throws the margin error when they leave no printable area.
export function pageLayout(settings) {
  const s = settings ?? {};
  const paper = s.paper === 'letter' ? LETTER : A4;
  const landscape = s.orientation === 'landscape';
  const width = landscape ? paper.height : paper.width;
  const height = landscape ? paper.width : paper.height;
  const margins = {
    top: marginValue(s, 'marginTop'),
    right: marginValue(s, 'marginRight'),
    bottom: marginValue(s, 'marginBottom'),
    left: marginValue(s, 'marginLeft'),
  };
  const bad = Object.values(margins).some((m) => !Number.isFinite(m) || m < 0);
  if (bad || margins.left + margins.right >= width || margins.top + margins.bottom >= height) {
    throw new Error(MARGIN_ERROR);
  }
  return {
    width, height, landscape, margins,
    portrait: { width: Math.min(width, height), height: Math.max(width, height) },
    textColor: COLOUR.test(s.textColor ?? '') ? s.textColor : '#000000',
    pageColor: COLOUR.test(s.pageColor ?? '') ? s.pageColor : '#ffffff',
  };
}

// Points to twips, halves rounded upwards.
export const twips = (points) => Math.floor(points * 20 + 0.5);

// The link a document writes for a run: an allowed link in its normal
// form, or null (the text then stays without its link).
export { allowedLink as documentLink } from './export-link.mjs';

// The first non-blank of the given titles.
export function titleOr(...candidates) {
  for (const c of candidates) {
    const text = c === undefined || c === null ? '' : String(c);
    if (text.trim() !== '') return text;
  }
  return '';
}
