#pragma once
// Book files in the library folder: "{bookId}.zpb", each the sealed JSON of
// one book record, and the legacy one-file library "zelto-book.zpb".
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace zp::storage {

inline constexpr char kLegacyLibraryFileName[] = "zelto-book.zpb";
inline constexpr char kLegacyLibraryId[] = "zelto-book";

// 1 to 128 characters, each of A-Z, a-z, 0-9, '-' and '_', and not
// "zelto-book" (the legacy library file's name).
bool is_valid_book_id(std::string_view book_id);

// The library folder joined with "{bookId}.zpb", or "Invalid book id".
Result<std::filesystem::path> book_file_path(const std::filesystem::path& library, std::string_view book_id);

// Whether a library entry counts as a book file: extension exactly "zpb",
// and not the legacy library file.
bool is_book_file_name(std::string_view file_name);

struct BookMetadata {
    std::string id;
    std::string title;  // the record's book.title when it is a string, else "Untitled book"
    double modified_at = 0;  // the record's book.modifiedAt (ms since 1970) when it is a number, else 0
};

// The id and title of a sealed book file's bytes, opened with the built-in key.
Result<BookMetadata> read_book_metadata(std::string_view bytes);

}  // namespace zp::storage
