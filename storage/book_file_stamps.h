#pragma once
// Which file this program last read from or wrote to each book file path, so
// that a save never replaces a file another program (a backup restore, a sync
// client, another machine on a shared folder) changed since: the library's
// listing and every write of a book file (a page's save, a Drive download)
// note the file's stamp here, and a save first compares the file with it.
#include <filesystem>

#include "platform/read_file.h"

namespace zp::storage {

void remember_book_file(const std::filesystem::path& path, const platform::FileStamp& stamp);
// After a write: notes the stamp the path has now.
void remember_book_file_as_written(const std::filesystem::path& path);
void forget_book_file(const std::filesystem::path& path);

enum class BookFileState {
    absent,      // nothing at the path: a write replaces nothing
    as_known,    // the file this program last read or wrote there
    changed,     // another file or link: another program's, or one this run never read
    not_a_file,  // a folder, pipe or the like: it holds no book to keep
};
BookFileState book_file_state(const std::filesystem::path& path);

}  // namespace zp::storage
