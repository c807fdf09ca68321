#pragma once
// The storage and library commands of the page. Each answers a JSON value or
// the error text the page shows.
#include <memory>
#include <optional>
#include <string>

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
Answer save_book(const Env& env, const std::string& book_id, const std::string& book,
                 const std::optional<std::string>& passphrase);                 // null
Answer load_books(const Env& env, const std::optional<std::string>& passphrase);  // list of record texts
Answer delete_book(const Env& env, const std::string& book_id);                 // null
Answer load_legacy_book(const Env& env, const std::optional<std::string>& passphrase);  // text or null
Answer delete_legacy_book(const Env& env);                                      // null

// For the program: the real application data directory, made (mode 0700)
// when it can be; one that cannot be made is answered all the same, and the
// commands that need it answer the system's error. "unknown path" when the
// data home cannot be found. Also the credential store that holds the
// retired device key.
Result<std::filesystem::path> program_data_dir();
std::unique_ptr<platform::SecretStore> make_program_secret_store();

}  // namespace zp::storage
