// Bytes as standard base64 with padding, the form the host takes a file's
// content in; built from slices of at most 0x8000 bytes.
export function toBase64(bytes) {
  const pieces = [];
  for (let i = 0; i < bytes.length; i += 0x8000) {
    pieces.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));
  }
  return btoa(pieces.join(''));
}
