#pragma once
// The extension of a file name: the part after its last dot, unless that dot is
// the name's first character (".zpb" has none; "name." has the empty one).
#include <optional>
#include <string_view>

namespace zp::platform {

std::optional<std::string_view> file_extension(std::string_view file_name);

}  // namespace zp::platform
