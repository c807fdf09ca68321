#pragma once
// The one way the host writes a file from data: the bytes go to a new temporary
// file beside the target (mode 0600), are flushed to disk, and the temporary
// file is renamed over the target; then the folder is flushed. A reader sees
// the old content or the complete new content, never a mixture, and a power
// cut after the call cannot leave an empty or partial file.
#include <filesystem>
#include <string_view>

#include "platform/result.h"

namespace zp::platform {

// The temporary file's path for a target: in the target's folder, the target's
// name with its extension replaced by "{uuid}.tmp" (storage.json gives
// storage.{uuid}.tmp; README gives README.{uuid}.tmp).
std::filesystem::path temporary_path_for(const std::filesystem::path& target, std::string_view uuid);

// Writes the bytes exactly. The folder must exist. On failure the target is
// unchanged and the system's error text is answered; a temporary file that
// was created stays where it is.
Result<Unit> write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace zp::platform
