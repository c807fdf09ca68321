#pragma once
// Reads a whole file into memory.
#include <filesystem>
#include <string>

#include "platform/result.h"

namespace zp::platform {

// The file's bytes, or the system's error text (a folder fails with "Is a directory").
Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace zp::platform
