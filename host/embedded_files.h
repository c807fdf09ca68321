#pragma once
// Files compiled into the program at build time, each Brotli-compressed.
#include <cstddef>
#include <span>

namespace zp {

struct EmbeddedFile {
    const char* path;  // "/" followed by the path within the page folder
    const unsigned char* data;
    std::size_t size;
};

// The page set: every file of src/ plus the vendored scripts.
std::span<const EmbeddedFile> page_set_files();

// The application icons (PNG), for the window.
std::span<const EmbeddedFile> icon_files();

}  // namespace zp
