#pragma once
// A bound on how deeply a JSON text read by the host may nest, checked before
// a reader builds anything from it, so that no text can exhaust the stack.
#include <string_view>

namespace zp::platform {

inline constexpr int kMaxJsonDepth = 128;

// Whether the arrays and objects of a JSON text nest at most max_depth deep.
// Brackets inside strings do not count; the text is not otherwise checked.
bool json_depth_within(std::string_view text, int max_depth = kMaxJsonDepth);

}  // namespace zp::platform
