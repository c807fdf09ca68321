/*
 * Keeps, for the whole process, what opening library book files taught, in two tables under one
 * mutex: metadata by content hash, and facts by path with the file status seen. learn_book_file
 * hashes the bytes, reuses the metadata stored for that hash or opens the bytes, then stores it;
 * remembered_book_file gives a path's facts only while its status still matches.
 */
#include "drive/book_file_facts.h"

#include <map>
#include <mutex>
#include <unordered_map>

#include "drive/drive_files.h"

namespace zp::drive {
namespace {

// Both tables are bounded: emptied when they grow past the limit.
constexpr size_t kLimit = 8192;

struct Known {
    std::mutex lock;
    std::unordered_map<std::string, storage::BookMetadata> metadata_by_hash;
    std::map<std::filesystem::path, std::pair<FileStatus, BookFileFacts>> by_path;
};

Known& known() {
    static Known table;
    return table;
}

}  // namespace

FileStatus status_of(const platform::StampedBytes& read) { return FileStatus{read.stamp, read.status_changed_ns}; }

bool settled(const platform::StampedBytes& read) {
    // Example: modified at 10 s, status changed at 12 s, read at 16 s gives 4 s since the last
    // change, under kSettledAfter, so not settled.
    const std::int64_t last_change = std::max(read.stamp.modified_ns, read.status_changed_ns);
    return read.taken_at_ns - last_change >= std::chrono::nanoseconds(kSettledAfter).count();
}

std::optional<BookFileFacts> remembered_book_file(const std::filesystem::path& path,
                                                  const platform::StampedBytes& read) {
    std::lock_guard lock(known().lock);
    auto it = known().by_path.find(path);
    // Any difference in stamp or status-change time drops the facts, so a changed file is hashed
    // and opened again.
    if (it == known().by_path.end() || it->second.first != status_of(read)) return std::nullopt;
    return it->second.second;
}

Result<BookFileFacts> learn_book_file(const std::filesystem::path& path, const platform::StampedBytes& read) {
    BookFileFacts facts{content_hash(read.bytes), {}};
    std::optional<storage::BookMetadata> metadata;
    {
        std::lock_guard lock(known().lock);
        if (auto it = known().metadata_by_hash.find(facts.hash); it != known().metadata_by_hash.end())
            metadata = it->second;
    }
    if (!metadata) {
        auto opened = storage::read_book_metadata(read.bytes);
        // Failures are not stored, so the same bytes are opened again next time.
        if (!opened) return opened.take_error();
        metadata = std::move(*opened);
    }
    facts.metadata = std::move(*metadata);
    std::lock_guard lock(known().lock);
    auto& by_hash = known().metadata_by_hash;
    if (by_hash.size() >= kLimit) by_hash.clear();
    by_hash.emplace(facts.hash, facts.metadata);
    auto& by_path = known().by_path;
    if (!settled(read)) {
        // An unsettled file could change again without its status changing, so no facts are kept
        // for its path.
        by_path.erase(path);
    } else {
        if (by_path.size() >= kLimit) by_path.clear();
        by_path.insert_or_assign(path, std::pair{status_of(read), facts});
    }
    return facts;
}

}  // namespace zp::drive
