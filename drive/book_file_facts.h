#pragma once
// What this process learnt of library book files by opening them: the
// content hash and the metadata. A library sync reads every book file each
// time (its bytes are compared with Drive's), but hashes and opens only the
// files that changed since it last looked.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/read_file.h"
#include "platform/result.h"
#include "storage/book_files.h"

namespace zp::drive {

struct BookFileFacts {
    std::string hash;  // content_hash of the file's bytes
    storage::BookMetadata metadata;
};

// How long before it was read a file's last change must lie for facts learnt
// from it to be kept: a file system stamps changes with a coarse clock (up to
// two seconds on some), so a file written again within one tick of its last
// change keeps every time it had.
inline constexpr std::chrono::seconds kSettledAfter{5};

// The status of a file as facts were learnt from it.
struct FileStatus {
    platform::FileStamp stamp;
    std::int64_t status_changed_ns = 0;
    bool operator==(const FileStatus&) const = default;
};
FileStatus status_of(const platform::StampedBytes& read);

// Whether a file read as `read` was last changed long enough before the read
// (kSettledAfter) that a later change cannot leave its status as it was.
bool settled(const platform::StampedBytes& read);

// The facts learnt from the same file at the same status, if any.
std::optional<BookFileFacts> remembered_book_file(const std::filesystem::path& path,
                                                  const platform::StampedBytes& read);

// Works the facts out from the bytes read (the metadata is also kept by
// content hash, so that the same bytes are opened once) and keeps them for
// the path when the file was settled. A file whose metadata cannot be read
// gives its error each time.
Result<BookFileFacts> learn_book_file(const std::filesystem::path& path, const platform::StampedBytes& read);

}  // namespace zp::drive
