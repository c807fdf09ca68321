#pragma once
// Copies book files from a folder the user chose into the library folder.
#include <filesystem>

#include "platform/result.h"

namespace zp::storage {

// Copies every "*.zpb" entry of `from` whose name is not taken in `library`
// (existing files are never replaced), in listing order. A `from` that is not
// an existing folder imports nothing. The first failure ends the import with
// its text; copies made before it stay.
Result<Unit> import_book_files(const std::filesystem::path& from, const std::filesystem::path& library);

}  // namespace zp::storage
