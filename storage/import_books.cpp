/*
 * Walks the chosen folder's entries and copies each one that has the book extension and whose name
 * is free in the library, using copy_to_new_file. A failure to list the folder or a failed copy
 * ends the walk at once.
 */
#include "storage/import_books.h"

#include <sys/stat.h>

#include "platform/copy_new_file.h"
#include "platform/file_name.h"
#include "platform/os_error.h"
#include "platform/private_directories.h"

namespace zp::storage {
namespace {

// lstat does not follow links, so even a dangling link at the name counts as taken.
bool name_taken(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

Result<Unit> import_book_files(const std::filesystem::path& from, const std::filesystem::path& library) {
    if (!platform::is_existing_directory(from)) return Unit{};
    std::error_code error;
    std::filesystem::directory_iterator entries(from, error);
    if (error) return fail(platform::os_error_text(error));
    // An increment error is caught at the top of the next pass, or after the loop once it has
    // ended.
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        if (error) return fail(platform::os_error_text(error));
        const std::string name = entries->path().filename().native();
        if (platform::file_extension(name) != "zpb") continue;
        const auto target = library / name;
        if (name_taken(target)) continue;
        if (auto copied = platform::copy_to_new_file(entries->path(), target); !copied) return copied.take_error();
    }
    if (error) return fail(platform::os_error_text(error));
    return Unit{};
}

}  // namespace zp::storage
