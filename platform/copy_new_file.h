#pragma once
// Copies a regular file's bytes to a path where nothing exists yet.
#include <filesystem>

#include "platform/result.h"

namespace zp::platform {

// The copy is made in a temporary file beside the target (mode 0600), flushed
// to disk and only then given the target's name, so the target is either
// absent or whole, also after a crash; an existing file at the target is
// never replaced ("File exists (os error 17)"). The source is opened like every file the
// program reads (read_whole_file's rules: no blocking, regular files only, at
// most kMaxReadFileSize bytes), except that a symbolic link is not followed.
// Answers true when the file was copied; false when the source cannot be
// read (it is a link or not a regular file, is too large, cannot be opened or fails
// while it is read): nothing is then left at the target. An error text when
// the target cannot be created or written; a copy that fails part-way is
// removed, so no partial file is left.
Result<bool> copy_to_new_file(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace zp::platform
