// The grapheme clusters (user-perceived characters) of a text, in order.
// The engine's segmenter takes time in the square of the text's length as it
// walks a long text, so a long text is walked a stretch at a time: each
// stretch's last cluster, which the next stretch may continue, is carried
// into it.
const STRETCH = 1024;

export function* graphemes(segmenter, text) {
  if (text.length <= STRETCH) {
    for (const { segment } of segmenter.segment(text)) yield segment;
    return;
  }
  let carried = '';
  for (let at = 0; at < text.length; at += STRETCH) {
    const end = Math.min(at + STRETCH, text.length);
    let previous = null;
    for (const { segment } of segmenter.segment(carried + text.slice(at, end))) {
      if (previous !== null) yield previous;
      previous = segment;
    }
    carried = previous ?? '';
  }
  if (carried) yield carried;
}
