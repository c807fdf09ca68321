// A text's UTF-8 bytes, encoded a slice at a time: the engines' encoder
// spends several times as long on one text of megabytes (a long book's
// record) as on the same text in slices of tens of kilobytes, most of it
// making room for the worst case. A slice never ends between the two halves
// of a surrogate pair, which would encode each half as a replacement
// character.
const SLICE = 65536;

export function utf8Bytes(text) {
  const encoder = new TextEncoder();
  if (text.length <= SLICE) return encoder.encode(text);
  const parts = [];
  let length = 0;
  for (let start = 0; start < text.length;) {
    let end = Math.min(text.length, start + SLICE);
    const last = text.charCodeAt(end - 1);
    if (end < text.length && last >= 0xd800 && last <= 0xdbff) end -= 1;
    const part = encoder.encode(text.slice(start, end));
    parts.push(part);
    length += part.length;
    start = end;
  }
  const bytes = new Uint8Array(length);
  let at = 0;
  for (const part of parts) {
    bytes.set(part, at);
    at += part.length;
  }
  return bytes;
}
