/*
 * Searches from the end, so "a.tar.gz" yields "gz"; no dot, or only a leading one, yields nothing.
 */
#include "platform/file_name.h"

namespace zp::platform {

std::optional<std::string_view> file_extension(std::string_view file_name) {
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return file_name.substr(dot + 1);
}

}  // namespace zp::platform
