// Bytes as standard base64 with padding, the form the host takes a file's
// content in; built from slices of at most 0x8000 bytes.
export function toBase64(bytes) {
  const pieces = [];
  for (let i = 0; i < bytes.length; i += 0x8000) {
    pieces.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));
  }
  return btoa(pieces.join(''));
}

// Bytes of one piece of base64Pieces: a whole number of three-byte groups,
// so that the pieces' base64 joined is the whole's.
const PIECE_BYTES = 3 * 0x8000;

// The same base64 as toBase64, in pieces to be joined.
export function* base64Pieces(bytes) {
  for (let i = 0; i < bytes.length; i += PIECE_BYTES) yield toBase64(bytes.subarray(i, i + PIECE_BYTES));
}
