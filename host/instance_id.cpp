#include "host/instance_id.h"

#include <cstdint>
#include <span>

#include "platform/sha256.h"

namespace zp {

std::string instance_id(std::string_view identifier, const std::filesystem::path& data_dir) {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::weakly_canonical(data_dir, error);
    if (error) folder = data_dir.lexically_normal();
    // "/a/b/" and "/a/b" are one folder.
    if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
    const std::string& text = folder.native();
    const auto digest =
        platform::sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id = std::string(identifier) + ".f";
    for (std::size_t i = 0; i < 8; ++i) {
        id += kHex[digest[i] >> 4];
        id += kHex[digest[i] & 0xF];
    }
    return id;
}

}  // namespace zp
