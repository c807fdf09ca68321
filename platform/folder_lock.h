#pragma once
// A lock that one running program holds on a file for as long as it runs:
// the system releases it when the program ends, however it ends.
#include <filesystem>

#include "platform/result.h"

namespace zp::platform {

// Opens (creating it empty when missing, mode 0600, never through a link) the
// lock file and takes its exclusive lock without waiting. The descriptor,
// which the caller keeps open for as long as it holds the lock; -1 when
// another program (or another opening of the file) holds it. An error text
// when the file cannot be opened or locked.
Result<int> take_lock_file(const std::filesystem::path& file);

}  // namespace zp::platform
