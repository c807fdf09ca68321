#pragma once
// The storage and library commands of the page. Each answers a JSON value or
// the error text the page shows.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/answer.h"
#include "platform/folder_picker.h"
#include "platform/secret_store.h"
#include "storage/env.h"

namespace zp::storage {

// Storage location.
Answer storage_configured(const Env& env);  // bool; never fails
Answer storage_folder(const Env& env);      // the library folder as text
Answer storage_sync_mode(const Env& env);   // bool
Answer configure_storage(const Env& env, const std::string& folder, bool sync);  // null
Answer choose_backup_folder(platform::FolderPicker& picker);                    // text or null; never fails

// Book files. The passphrase arguments are accepted and play no part.
// save_book refuses, before writing anything, a book whose file would be
// larger than the program reads back:
inline constexpr char kBookTooLargeText[] =
    "This book is too large to save: its file would be larger than 128 MiB, the most that can be opened again. "
    "Nothing was written; the last saved version is kept.";
// save_book also refuses a text that is not valid JSON of an object whose
// book.id is book_id. When the book's file is not the one this program last
// read or wrote (another program replaced or changed it), that file is kept
// as a book file of its own under a new id before the save writes, and the
// answer names it: {"outsideVersionKeptAs": id}; otherwise the answer is null.
inline constexpr char kKeepOutsideVersionFailedText[] =
    "Another program changed this book's file, and its version could not be kept aside, so nothing was written: ";
// With `keep_as`, a successful save keeps the text under that name for the
// next save_book_edits of the book.
Answer save_book(const Env& env, const std::string& book_id, const std::string& book,
                 const std::optional<std::string>& passphrase,
                 const std::optional<std::string>& keep_as = std::nullopt);
// Saves the book as the text kept under the name `base` with the edits
// applied (platform/text_edits.h: the JSON text [[at, remove, insert], ...],
// in UTF-16 units), exactly as save_book would save that text, and keeps the
// result under `keep_as`. When no text is kept under `base` for the book
// (another was saved since, the program started anew, the library moved)
// nothing is written and the answer is {"baseUnknown": true}: the page then
// sends the whole text. Edits that are unreadable or do not fit the text fail
// with their text and write nothing.
Answer save_book_edits(const Env& env, const std::string& book_id, const std::string& base, const std::string& edits,
                       const std::string& keep_as, const std::optional<std::string>& passphrase);
// With `outline`, each record comes with its long texts shortened and the
// texts of the documents no card shows left empty (outline_record,
// storage/record_outline.h): what the library's cards show,
// for a first look at the library before its whole texts.
Answer load_books(const Env& env, const std::optional<std::string>& passphrase,
                  bool outline = false);  // list of record texts
// The same list as load_books, with the names of the book files it left out
// (unreadable, no book record, a link, not a regular file):
// {"books": [texts], "leftOut": [file names]}. Fails as load_books.
Answer load_books_reporting(const Env& env, const std::optional<std::string>& passphrase, bool outline = false);
// The record text of one book file, its id settled to the file's name as
// load_books does; fails with the system's or the envelope's text, or
// kNotABookRecordFileText.
inline constexpr char kNotABookRecordFileText[] = "The book file does not hold a book.";
Answer load_book(const Env& env, const std::string& book_id, const std::optional<std::string>& passphrase);
Answer delete_book(const Env& env, const std::string& book_id);                 // null
Answer load_legacy_book(const Env& env, const std::optional<std::string>& passphrase);  // text or null
Answer delete_legacy_book(const Env& env);                                      // null

struct BookListing {
    std::vector<std::string> books;     // the record texts load_books answers
    std::vector<std::string> left_out;  // names of the book files left out, in listing order
};
Result<BookListing> list_books(const Env& env, const std::optional<std::string>& passphrase);

// For the program: the real application data directory, made (mode 0700)
// when it can be; one that cannot be made is answered all the same, and the
// commands that need it answer the system's error. "unknown path" when the
// data home cannot be found. Also the credential store that holds the
// retired device key.
Result<std::filesystem::path> program_data_dir();
std::unique_ptr<platform::SecretStore> make_program_secret_store();

}  // namespace zp::storage
