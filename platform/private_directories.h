#pragma once
// Creates a folder and any missing parents, each new one with mode 0700 so
// that other users cannot look inside. Existing folders are left as they are.
#include <filesystem>

#include "platform/result.h"

namespace zp::platform {

// Nothing on success (an existing folder included); the system's error text
// otherwise, e.g. "File exists (os error 17)" when a file has the folder's name.
Result<Unit> create_private_directories(const std::filesystem::path& folder);

// Whether the path names an existing folder, links followed; a path that
// cannot be inspected counts as not existing.
bool is_existing_directory(const std::filesystem::path& path);

}  // namespace zp::platform
