#pragma once
// Writes a text as a compact JSON string: quotes, backslashes and control
// characters escaped (\b \f \n \r \t, others as \u00xx), everything else as is.
// The text is expected to be UTF-8.
#include <string>
#include <string_view>

namespace zp::platform {

std::string json_string(std::string_view text);

// How many bytes from `from` on need no escaping in a JSON string: the length
// of the run before the first quote, backslash or control character.
std::size_t json_plain_length(std::string_view text, std::size_t from = 0);

// The same, stopping at the first byte outside ASCII as well.
std::size_t json_plain_ascii_length(std::string_view text, std::size_t from = 0);

}  // namespace zp::platform
