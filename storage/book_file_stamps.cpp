/*
 * Keeps one process-wide map from book file path to the stamp last noted for it, guarded by a
 * single mutex. Writers record or drop a path's stamp after each write. book_file_state uses lstat
 * and the current stamp to sort a path into absent, not a file, changed or as known.
 */
#include "storage/book_file_stamps.h"

#include <cerrno>
#include <map>
#include <mutex>
#include <sys/stat.h>

namespace zp::storage {
namespace {

struct Known {
    std::mutex lock;
    std::map<std::filesystem::path, platform::FileStamp> stamps;
};

Known& known() {
    // This function-local static is built on first use and shared by every caller, so all
    // functions here lock and read the same table.
    static Known table;
    return table;
}

}  // namespace

void remember_book_file(const std::filesystem::path& path, const platform::FileStamp& stamp) {
    std::lock_guard lock(known().lock);
    known().stamps[path] = stamp;
}

void remember_book_file_as_written(const std::filesystem::path& path) {
    auto stamp = platform::file_stamp(path);
    if (stamp)
        remember_book_file(path, *stamp);
    else
        forget_book_file(path);
}

void forget_book_file(const std::filesystem::path& path) {
    std::lock_guard lock(known().lock);
    known().stamps.erase(path);
}

BookFileState book_file_state(const std::filesystem::path& path) {
    // Only a path where nothing is counts as free: an entry the system cannot
    // report on for another reason is not written over blindly.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? BookFileState::absent : BookFileState::changed;
    // lstat does not follow links, so a symbolic link passes here on its own mode and is judged by
    // the stamp check below.
    if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) return BookFileState::not_a_file;
    auto stamp = platform::file_stamp(path);
    // A file whose stamp cannot be read counts as changed, never as known.
    if (!stamp) return BookFileState::changed;
    std::lock_guard lock(known().lock);
    const auto it = known().stamps.find(path);
    return it != known().stamps.end() && it->second == *stamp ? BookFileState::as_known : BookFileState::changed;
}

}  // namespace zp::storage
