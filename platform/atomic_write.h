#pragma once
// The one way the host writes a file from data: the bytes go to a new temporary
// file beside the target, are flushed to disk, and the temporary file is
// renamed over the target; then the folder is flushed. A reader sees the old
// content or the complete new content, never a mixture, and a power cut after
// the call cannot leave an empty or partial file.
#include <filesystem>
#include <string_view>

#include "platform/result.h"

namespace zp::platform {

// The temporary file's path for a target: in the target's folder, the target's
// name with its extension replaced by "{uuid}.tmp" (storage.json gives
// storage.{uuid}.tmp; README gives README.{uuid}.tmp). When that name would
// pass the 255-byte limit of a file name, the part before the UUID is cut (at
// a character boundary) so that it fits.
std::filesystem::path temporary_path_for(const std::filesystem::path& target, std::string_view uuid);

enum class FileKind {
    // The program's own data (books, settings, credentials): mode 0600; a
    // temporary file left by a failure stays where it is.
    private_data,
    // A file the user chose to save (an export): ordinary permissions (0666
    // less the umask, or the mode of the file it replaces), and a failure
    // leaves no temporary file in the user's folder.
    user_document,
};

// Writes the bytes exactly. The folder must exist. On failure the target is
// unchanged and the system's error text is answered.
Result<Unit> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                   FileKind kind = FileKind::private_data);

}  // namespace zp::platform
