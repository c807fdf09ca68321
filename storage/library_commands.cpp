#include "storage/commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <set>
#include <vector>

#include "platform/atomic_write.h"
#include "platform/base64.h"
#include "platform/os_error.h"
#include "platform/read_file.h"
#include "platform/sha256.h"
#include "platform/text_edits.h"
#include "platform/utf8.h"
#include "storage/book_file_stamps.h"
#include "storage/book_files.h"
#include "storage/book_records.h"
#include "storage/envelope.h"
#include "storage/library_lock.h"
#include "storage/record_outline.h"
#include "storage/saved_texts.h"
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

// A book id for a file of its own that nothing in the folder uses yet:
// "book-" and the time in milliseconds, as the page makes them.
std::string unused_book_id(const std::filesystem::path& folder) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch()).count();
    for (;; ++ms) {
        const std::string id = "book-" + std::to_string(ms);
        struct stat info {};
        if (::lstat((folder / (id + ".zpb")).c_str(), &info) != 0 && errno == ENOENT) return id;
    }
}

// The texts as a JSON array, each moved in: the library's records are
// megabytes, and a JSON value made from the list itself would copy them.
Json json_texts(std::vector<std::string>&& texts) {
    Json::array_t array;
    array.reserve(texts.size());
    for (auto& text : texts) array.emplace_back(std::move(text));
    return Json(std::move(array));
}

// The records answered: as they are, or in outline.
std::vector<std::string> answered_records(std::vector<std::string>&& records, bool outline) {
    if (outline) {
        for (auto& text : records) text = outline_record(text);
    }
    return std::move(records);
}

// Writes the record text as the book's file.
Answer write_book_record(const std::string& book_id, const std::filesystem::path& path, std::string_view text) {
    // A file past what is read back would be stored and then never open again.
    if (sealed_json_size(text.size()) > platform::kMaxReadFileSize) return fail(kBookTooLargeText);
    // A text that is not this book's record would be stored and then hide
    // from the library, or be read as another book.
    if (auto refusal = record_refusal(text, book_id)) return fail(std::move(*refusal));
    auto bytes = seal_envelope_to_json(text);
    if (!bytes) return fail("Encryption failed");
    std::lock_guard lock(library_lock());
    // A file another program put there since this program last read or wrote
    // it is kept, under a book id of its own, before this save replaces it.
    std::optional<std::filesystem::path> kept;
    Json answer(nullptr);
    if (book_file_state(path) == BookFileState::changed) {
        const std::string kept_id = unused_book_id(path.parent_path());
        kept = path.parent_path() / (kept_id + ".zpb");
        if (::link(path.c_str(), kept->c_str()) != 0)
            return fail(kKeepOutsideVersionFailedText + platform::os_error_text(errno));
        answer = Json{{"outsideVersionKeptAs", kept_id}};
    }
    if (auto written = platform::write_file_atomically(path, *bytes); !written) {
        // The other program's file is still where it was: no second copy.
        if (kept) ::unlink(kept->c_str());
        return written.take_error();
    }
    remember_book_file_as_written(path);
    return answer;
}

// After a successful write of the text: with a name, the text is kept for
// the page's next save of the book (see saved_texts.h); otherwise nothing is.
// A failed write leaves what was kept: the page goes on from that text.
void keep_written_text(const std::filesystem::path& path, const Answer& written,
                       const std::optional<std::string>& keep_as, std::string&& text) {
    if (!written) return;
    if (keep_as) {
        keep_saved_text(path, *keep_as, std::move(text));
    } else {
        forget_saved_text(path);
    }
}

}  // namespace

Answer save_book(const Env& env, const std::string& book_id, const std::string& book,
                 const std::optional<std::string>& /*passphrase*/, const std::optional<std::string>& keep_as) {
    if (auto prepared = prepare_storage(env); !prepared) return prepared.take_error();
    auto path = book_file_path(library_folder(env), book_id);
    if (!path) return path.take_error();
    auto written = write_book_record(book_id, *path, book);
    keep_written_text(*path, written, keep_as, written && keep_as ? std::string(book) : std::string());
    return written;
}

// A base named "file:" and a digest is the text the page read the book with:
// the book file's own text, taken when it still has that digest (SHA-256 of
// its UTF-8 bytes, in base64). A file changed since, by a sync or another
// program, has another digest, and the page then sends the whole text.
constexpr std::string_view kFileBasePrefix = "file:";

std::shared_ptr<const std::string> edits_base(const Env& env, const std::filesystem::path& path, const std::string& base) {
    if (!base.starts_with(kFileBasePrefix)) return saved_text(path, base);
    if (!can_be_found(path)) return nullptr;
    auto text = open_book_file(path, env.secrets);
    if (!text) return nullptr;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text->data());
    if (platform::base64_encode(platform::sha256({bytes, text->size()})) != std::string_view(base).substr(kFileBasePrefix.size())) {
        return nullptr;
    }
    return std::make_shared<const std::string>(std::move(*text));
}

Answer save_book_edits(const Env& env, const std::string& book_id, const std::string& base, const std::string& edits,
                       const std::string& keep_as, const std::optional<std::string>& /*passphrase*/) {
    if (auto prepared = prepare_storage(env); !prepared) return prepared.take_error();
    auto path = book_file_path(library_folder(env), book_id);
    if (!path) return path.take_error();
    const auto saved = edits_base(env, *path, base);
    if (!saved) return Json{{"baseUnknown", true}};
    auto read = platform::read_text_edits(edits);
    if (!read) return read.take_error();
    std::string text;
    if (auto applied = platform::apply_text_edits(*saved, *read, text); !applied) return applied.take_error();
    auto written = write_book_record(book_id, *path, text);
    keep_written_text(*path, written, keep_as, std::move(text));
    return written;
}

Answer load_books(const Env& env, const std::optional<std::string>& passphrase, bool outline) {
    auto listed = list_books(env, passphrase);
    if (!listed) return listed.take_error();
    return json_texts(answered_records(std::move(listed->books), outline));
}

Answer load_books_reporting(const Env& env, const std::optional<std::string>& passphrase, bool outline) {
    auto listed = list_books(env, passphrase);
    if (!listed) return listed.take_error();
    Json answer = Json::object();
    answer["books"] = json_texts(answered_records(std::move(listed->books), outline));
    answer["leftOut"] = json_texts(std::move(listed->left_out));
    return answer;
}

Result<BookListing> list_books(const Env& env, const std::optional<std::string>& /*passphrase*/) {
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
        // A link is not followed: the library holds its own files only. The
        // file is read and its stamp remembered between two writes, never
        // across one: a stamp of the file before a save, remembered after
        // it, would have the next save keep the book's own file as another
        // program's.
        std::unique_lock lock(library_lock());
        auto read = platform::read_stamped_file(entries->path(), platform::Links::refuse);
        auto record = read ? open_book_bytes(read->bytes, env.secrets) : Result<std::string>(read.take_error());
        if (record) remember_book_file(entries->path(), read->stamp);
        lock.unlock();
        if (record) {
            records.push_back(StoredRecord{name, std::move(*record)});
        } else {
            unreadable.push_back(platform::lossy_utf8(name));
        }
    }
    if (error) return fail(platform::os_error_text(error));
    // A record that is no book record, or could keep no id of its own,
    // counts as unreadable.
    RecordTable table = settle_record_ids(std::move(records), names);
    for (const auto& name : table.left_out) unreadable.push_back(platform::lossy_utf8(name));
    BookListing listing;
    for (auto& text : table.texts) listing.books.push_back(std::move(text));
    if (listing.books.empty() && !unreadable.empty())
        return fail("No readable books were found. Unavailable legacy backup: " + join(unreadable, ", "));
    for (auto& name : unreadable) listing.left_out.push_back(std::move(name));
    return listing;
}

Answer load_book(const Env& env, const std::string& book_id, const std::optional<std::string>& /*passphrase*/) {
    if (auto prepared = prepare_storage(env); !prepared) return prepared.take_error();
    auto path = book_file_path(library_folder(env), book_id);
    if (!path) return path.take_error();
    // Read and its stamp remembered between two writes, as the listing does.
    std::unique_lock lock(library_lock());
    auto read = platform::read_stamped_file(*path, platform::Links::refuse);
    if (!read) return read.take_error();
    auto record = open_book_bytes(read->bytes, env.secrets);
    if (!record) return record.take_error();
    const std::string name = path->filename().native();
    RecordTable table = settle_record_ids({StoredRecord{name, std::move(*record)}}, {name});
    if (table.texts.empty()) return fail(kNotABookRecordFileText);
    remember_book_file(*path, read->stamp);
    lock.unlock();
    return Json(std::move(table.texts.front()));
}

Answer delete_book(const Env& env, const std::string& book_id) {
    if (auto prepared = prepare_storage(env); !prepared) return prepared.take_error();
    auto path = book_file_path(library_folder(env), book_id);
    if (!path) return path.take_error();
    std::lock_guard lock(library_lock());
    auto deleted = delete_if_present(*path);
    if (deleted) forget_book_file(*path);
    forget_saved_text(*path);
    return deleted;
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
