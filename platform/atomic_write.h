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
    // The program's own data (books, settings, credentials): mode 0600.
    private_data,
    // A file the user chose to save (an export): ordinary permissions (0666
    // less the umask, or the mode of the file it replaces).
    user_document,
};

// The refusal of private data larger than the program reads back (128 MiB).
inline constexpr char kFileTooLargeToWriteText[] = "File would be larger than 128 MiB, the most the program reads back";

// Writes the bytes exactly. The folder must exist. Private data larger than
// kMaxReadFileSize is refused before anything is written. On failure the target is
// unchanged, the temporary file is removed (a partial one left on a full
// disk would keep every later write failing) and the system's error text is
// answered.
Result<Unit> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                   FileKind kind = FileKind::private_data);

// Asks the system to make the folder's entries (a rename into it) durable,
// as far as it can: a folder that cannot be opened (write but no read
// permission) or flushed is left as it is. What was renamed has happened
// either way.
void flush_folder(const std::filesystem::path& folder);

// Whether a file name has the temporary files' shape: "{name}.{uuid}.tmp".
bool is_temporary_file_name(std::string_view name);

// Removes the regular files of the folder whose names have the temporary
// files' shape: what a write cut short by a crash left behind. Called at
// start, before anything writes there; a folder that cannot be listed is left
// as it is.
void remove_stale_temporary_files(const std::filesystem::path& folder);

}  // namespace zp::platform
