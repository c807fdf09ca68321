#pragma once
// UTF-8 checks. The error texts name where the valid prefix ends:
//   "invalid utf-8 sequence of {n} bytes from index {index}"
//   "incomplete utf-8 byte sequence from index {index}"   (the text ends inside a sequence)
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace zp::platform {

// Nothing when the text is valid UTF-8, otherwise the error text above.
Result<Unit> check_utf8(std::string_view text);

// Appends the UTF-8 bytes of a code point (up to U+10FFFF; a surrogate is
// encoded as it is, which check_utf8 then refuses).
void append_utf8(std::string& out, std::uint32_t code);

// The text with every invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view text);

}  // namespace zp::platform
