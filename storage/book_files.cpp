/*
 * Names and checks book files in the library folder and reads a sealed book file's id, title and
 * modification time. read_book_metadata parses the envelope, opens it with the built-in key, then
 * parses the JSON. It requires an object member book holding a string id that passes
 * is_valid_book_id. A missing or mistyped title or modifiedAt falls back to "Untitled book" or 0.
 */
#include "storage/book_files.h"

#include "platform/file_name.h"
#include "platform/strict_json.h"
#include "storage/envelope.h"
#include "storage/sealing_key.h"

namespace zp::storage {

bool is_valid_book_id(std::string_view book_id) {
    if (book_id.empty() || book_id.size() > 128) return false;
    // Its file would be the legacy library file, which is never listed as a book.
    if (book_id == kLegacyLibraryId) return false;
    for (const char c : book_id) {
        // Only ASCII letters, digits, '-' and '_' pass, so '/' and '.' are refused and a name such
        // as "../x" can never make book_file_path point outside the library folder.
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             c == '-' || c == '_';
        if (!allowed) return false;
    }
    return true;
}

Result<std::filesystem::path> book_file_path(const std::filesystem::path& library, std::string_view book_id) {
    if (!is_valid_book_id(book_id)) return fail("Invalid book id");
    return library / (std::string(book_id) + ".zpb");
}

bool is_book_file_name(std::string_view file_name) {
    return platform::file_extension(file_name) == "zpb" && file_name != kLegacyLibraryFileName;
}

Result<BookMetadata> read_book_metadata(std::string_view bytes) {
    auto envelope = envelope_from_json(bytes);
    if (!envelope) return fail("Unable to read encrypted book metadata");
    auto text = open_envelope(*envelope, built_in_sealing_key());
    if (!text) return fail("Unable to decrypt encrypted book metadata");
    auto record = platform::read_json_value(*text);
    if (!record) return fail("Unable to read book metadata");
    if (!record->is_object() || !record->contains("book") || !(*record)["book"].is_object())
        return fail("Unable to locate book metadata");
    const Json& book = (*record)["book"];
    if (!book.contains("id") || !book["id"].is_string()) return fail("Unable to locate book id");
    std::string id = book["id"].get<std::string>();
    // An id read from a file must pass the same check as an id given by the page, so a stored file
    // cannot name an id whose path leaves the library.
    if (!is_valid_book_id(id)) return fail("Invalid book id");
    const auto title = book.find("title");
    const auto modified = book.find("modifiedAt");
    return BookMetadata{std::move(id),
                        title != book.end() && title->is_string() ? title->get<std::string>() : "Untitled book",
                        modified != book.end() && modified->is_number() ? modified->get<double>() : 0};
}

}  // namespace zp::storage
