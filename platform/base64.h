#pragma once
// Standard base64 (RFC 4648 alphabet with "=" padding). The decoder is strict:
// canonical padding, no spare bits in the last symbol, no white space.
// Its error texts:
//   "Invalid symbol {byte}, offset {index}."       a byte outside the alphabet
//   "Invalid input length: {length}"               a single symbol left over
//   "Invalid last symbol {byte}, offset {index}."  non-zero spare bits
//   "Invalid padding"                              missing, extra or misplaced "="
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace zp::platform {

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);
// The length of the encoding of `bytes` bytes, and the encoding written to
// `out`, which has room for exactly that many symbols.
constexpr std::size_t base64_encoded_size(std::size_t bytes) { return (bytes + 2) / 3 * 4; }
void base64_encode_into(std::span<const std::uint8_t> bytes, char* out);
// The decoded bytes, held in a string.
Result<std::string> base64_decode(std::string_view text);
// The same decoder symbol by symbol, naming the first fault; base64_decode
// answers exactly what this does for every text, faster for canonical ones.
Result<std::string> base64_decode_checked(std::string_view text);

// URL-safe base64 ("-" and "_" for "+" and "/") without padding.
std::string base64url_encode_unpadded(std::span<const std::uint8_t> bytes);

}  // namespace zp::platform
