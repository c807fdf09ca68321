#include "storage/commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <vector>

#include "platform/atomic_write.h"
#include "platform/os_error.h"
#include "platform/read_file.h"
#include "platform/utf8.h"
#include "storage/book_files.h"
#include "storage/book_records.h"
#include "storage/envelope.h"
#include "storage/library_lock.h"
#include "storage/storage_location.h"

namespace zp::storage {
namespace {

// Whether the system can report anything at the path (links followed).
bool can_be_found(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Deletes the entry at the path, a link itself rather than what it points
// to (a dangling link included); a path where nothing is is fine.
Answer delete_if_present(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && ::unlink(path.c_str()) != 0) return fail(platform::os_error_text(errno));
    return Json(nullptr);
}

std::string join(const std::vector<std::string>& names, const char* separator) {
    std::string joined;
    for (const auto& name : names) {
        if (!joined.empty()) joined += separator;
        joined += name;
    }
    return joined;
}

}  // namespace

Answer save_book(const Env& env, const std::string& book_id, const std::string& book,
                 const std::optional<std::string>& /*passphrase*/) {
    if (auto prepared = prepare_storage(env); !prepared) return prepared.take_error();
    // A file past what is read back would be stored and then never open again.
    if (sealed_json_size(book.size()) > platform::kMaxReadFileSize) return fail(kBookTooLargeText);
    auto bytes = seal_envelope_to_json(book);
    if (!bytes) return fail("Encryption failed");
    auto path = book_file_path(library_folder(env), book_id);
    if (!path) return path.take_error();
    std::lock_guard lock(library_lock());
    if (auto written = platform::write_file_atomically(*path, *bytes); !written) return written.take_error();
    return Json(nullptr);
}

Answer load_books(const Env& env, const std::optional<std::string>& /*passphrase*/) {
    if (auto prepared = prepare_storage(env); !prepared) return prepared.take_error();
    std::vector<StoredRecord> records;
    std::set<std::string> names;
    std::vector<std::string> unreadable;
    std::error_code error;
    std::filesystem::directory_iterator entries(library_folder(env), error);
    if (error) return fail(platform::os_error_text(error));
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        if (error) return fail(platform::os_error_text(error));
        const std::string name = entries->path().filename().native();
        names.insert(name);
        if (!is_book_file_name(name)) continue;
        auto record = open_book_file(entries->path(), env.secrets);
        if (record)
            records.push_back(StoredRecord{name, std::move(*record)});
        else
            unreadable.push_back(platform::lossy_utf8(name));
    }
    if (error) return fail(platform::os_error_text(error));
    // A record that could keep no id of its own counts as unreadable.
    RecordTable table = settle_record_ids(std::move(records), names);
    for (const auto& name : table.left_out) unreadable.push_back(platform::lossy_utf8(name));
    Json books = Json::array();
    for (auto& text : table.texts) books.push_back(std::move(text));
    if (books.empty() && !unreadable.empty())
        return fail("No readable books were found. Unavailable legacy backup: " + join(unreadable, ", "));
    return books;
}

Answer delete_book(const Env& env, const std::string& book_id) {
    if (auto prepared = prepare_storage(env); !prepared) return prepared.take_error();
    auto path = book_file_path(library_folder(env), book_id);
    if (!path) return path.take_error();
    std::lock_guard lock(library_lock());
    return delete_if_present(*path);
}

Answer load_legacy_book(const Env& env, const std::optional<std::string>& /*passphrase*/) {
    if (auto prepared = prepare_storage(env); !prepared) return prepared.take_error();
    const auto path = library_folder(env) / kLegacyLibraryFileName;
    if (!can_be_found(path)) return Json(nullptr);
    auto text = open_book_file(path, env.secrets);
    if (!text) return text.take_error();
    return Json(std::move(*text));
}

Answer delete_legacy_book(const Env& env) {
    if (auto prepared = prepare_storage(env); !prepared) return prepared.take_error();
    return delete_if_present(library_folder(env) / kLegacyLibraryFileName);
}

}  // namespace zp::storage
