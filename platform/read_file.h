#pragma once
// Reads a whole file into memory, safely for whatever the file system holds:
// every file the program reads (books, storage.json, credential and sync-state
// files, the files of an import folder) goes through here.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/result.h"

namespace zp::platform {

// The most a file read by the program may hold: 128 MiB, far above any real
// book (a million-word manuscript is about 10 MB sealed).
inline constexpr std::size_t kMaxReadFileSize = std::size_t{128} << 20;

// The text of the refusals below, for callers that tell them apart.
inline constexpr char kNotRegularFileText[] = "Not a regular file";
inline constexpr char kFileTooLargeText[] = "File is larger than 128 MiB";

// The file's bytes, or an error text. The file is opened without blocking (a
// named pipe never holds the caller), must be a regular file (a folder fails
// with the system's "Is a directory" text, a pipe, socket or device with
// kNotRegularFileText) and may hold at most max_size bytes (kFileTooLargeText
// otherwise; the size is checked before anything is read, and a file that
// grows while it is read is refused too). Symbolic links are followed.
Result<std::string> read_whole_file(const std::filesystem::path& path, std::size_t max_size = kMaxReadFileSize);

enum class Links { follow, refuse };

// Which file a path named when it was last looked at: a write through a
// rename makes a new inode, a write in place changes the size or the
// modification time. Equal stamps mean the file was not replaced or changed.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the entry at the path itself (a link is not followed), or the
// system's error text.
Result<FileStamp> file_stamp(const std::filesystem::path& path);

struct StampedBytes {
    std::string bytes;
    FileStamp stamp;  // of the file the bytes were read from
    // Its status-change time then: every write and every change of its times
    // sets it to the clock, and no program can set it back, so a copy put in
    // place that keeps the size and modification time still changes it.
    std::int64_t status_changed_ns = 0;
    std::int64_t taken_at_ns = 0;  // the system clock just before stamp and status were taken
};

// read_whole_file that also answers the stamp of the very file it read, and
// can refuse a symbolic link at the path (Links::refuse) instead of following it.
Result<StampedBytes> read_stamped_file(const std::filesystem::path& path, Links links,
                                       std::size_t max_size = kMaxReadFileSize);

// Opens a file for reading under the same rules (no blocking, regular files
// only, at most max_size bytes) and answers its descriptor, which the caller
// closes; the descriptor is in blocking mode again. With Links::refuse a
// symbolic link at the path is refused ("Too many levels of symbolic links")
// instead of followed.
Result<int> open_regular_file(const std::filesystem::path& path, std::size_t max_size = kMaxReadFileSize,
                              Links links = Links::follow);

}  // namespace zp::platform
