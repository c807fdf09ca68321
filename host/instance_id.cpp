/*
 * Builds the per-data-folder bus name: the bare identifier for the usual folder, otherwise a
 * suffix from the first eight bytes of the SHA-256 of the folder's normal path. Both folders are
 * normalised the same way before comparing, so differently written paths to one folder give one
 * name.
 */
#include "host/instance_id.h"

#include <cstdint>
#include <span>

#include "platform/sha256.h"

namespace zp {
namespace {

std::filesystem::path normal_folder(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::weakly_canonical(path, error);
    // When canonicalising fails, a purely lexical form still makes "/a/./b" and "/a/b" compare
    // equal.
    if (error) folder = path.lexically_normal();
    // "/a/b/" and "/a/b" are one folder.
    if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
    return folder;
}

}  // namespace

std::string instance_id(std::string_view identifier, const std::filesystem::path& data_dir,
                        const std::filesystem::path& usual_data_dir) {
    const std::filesystem::path folder = normal_folder(data_dir);
    if (folder == normal_folder(usual_data_dir)) return std::string(identifier);
    // The hashed bytes are the normalised native path, so two spellings of one folder hash alike.
    const std::string& text = folder.native();
    const auto digest =
        platform::sha256(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id = std::string(identifier) + ".f";
    // Eight digest bytes, each as two lowercase hex digits, give the 16 digits; a byte 0x3a
    // becomes "3a".
    for (std::size_t i = 0; i < 8; ++i) {
        id += kHex[digest[i] >> 4];
        id += kHex[digest[i] & 0xF];
    }
    return id;
}

}  // namespace zp
