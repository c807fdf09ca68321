#pragma once
// Copies a regular file's bytes to a path where nothing exists yet.
#include <filesystem>

#include "platform/result.h"

namespace zp::platform {

// The copy is created with mode 0600 and flushed to disk; an existing file at
// the target is never replaced. A source that is not a regular file fails
// before anything is created ("Is a directory (os error 21)" for a folder),
// and a copy that fails part-way is removed, so no partial file is left.
Result<Unit> copy_to_new_file(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace zp::platform
