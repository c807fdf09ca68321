#pragma once
// Copies book files from a folder the user chose into the library folder.
#include <filesystem>

#include "platform/result.h"

namespace zp::storage {

// Copies every "*.zpb" entry of `from` whose name is not taken in `library`
// (existing files are never replaced), in listing order. A `from` that is not
// an existing folder imports nothing. Only regular files are copied, and
// never through a symbolic link: an entry that cannot be read (a link, a
// folder, a pipe, a file over the read limit, one without permission) is left
// out, so one odd entry never keeps the library from opening. A failure to list the folder or to write
// into the library ends the import with its text; copies made before it stay.
Result<Unit> import_book_files(const std::filesystem::path& from, const std::filesystem::path& library);

}  // namespace zp::storage
