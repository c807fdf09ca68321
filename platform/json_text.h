#pragma once
// Writes a text as a compact JSON string: quotes, backslashes and control
// characters escaped (\b \f \n \r \t, others as \u00xx), everything else as is.
// The text is expected to be UTF-8.
#include <string>
#include <string_view>

namespace zp::platform {

std::string json_string(std::string_view text);

}  // namespace zp::platform
