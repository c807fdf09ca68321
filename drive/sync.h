#pragma once
// Synchronisation of the library folder with the Drive application-data
// folder: a three-way comparison per book of the local bytes, the Drive bytes
// and the hash both sides last agreed on.
#include <optional>
#include <string>
#include <vector>

#include "drive/google_config.h"
#include "platform/answer.h"
#include "storage/env.h"

namespace zp::drive {

// One side of a conflict as the author is shown it.
struct ConflictSide {
    double modified_at = 0;  // the book's time of change, ms since 1970; 0 when unknown
    size_t size = 0;         // bytes of the sealed book file
    std::string hash;        // content_hash of those bytes: what a resolution names
};

struct SyncConflict {
    std::string book_id;
    std::string title;  // the local copy's
    ConflictSide local;
    ConflictSide remote;
};

// A local book file the library sync left alone, and why.
struct SkippedBook {
    std::string file_name;
    std::string reason;
};

struct SyncResult {
    unsigned downloaded = 0;
    std::vector<SyncConflict> conflicts;
    std::vector<SkippedBook> skipped;
};
// {"downloaded":n,"conflicts":[{"book_id","title","local","remote"}...]}
// (each side {"modified_at","size","hash"}), and when books were skipped also
// "skipped" (their file names) and "message", a sentence that names each with
// its reason.
Json sync_result_json(const SyncResult& result);
std::string skipped_books_message(const std::vector<SkippedBook>& skipped);

// What to do with one book.
enum class SyncAction {
    upload,               // send the local bytes under the book's Drive name
    replace_and_upload,   // the Drive file takes the local bytes under the book's Drive name (its name is out of date)
    download,             // write the Drive bytes as the local book file
    record,               // both sides agree: only remember it
    conflict,             // both changed since they last agreed
};

// local/remote: the bytes of each side, if present (one string for both
// when they are known to be equal); remote_name: the Drive
// file's name; agreed: the hash last agreed for the book; name: the book's
// Drive name as it should be; unconfirmed: the hash of this device's upload
// whose answer never came (a Drive copy with it is this device's own).
SyncAction decide_sync_action(const std::optional<std::string>& local, const std::optional<std::string>& remote,
                              const std::string& remote_name, const std::optional<std::string>& agreed,
                              const std::string& name, const std::optional<std::string>& unconfirmed = std::nullopt);
SyncAction decide_sync_action(const std::string* local, const std::string* remote, const std::string& remote_name,
                              const std::string* agreed, const std::string& name,
                              const std::string* unconfirmed = nullptr);

// The jobs. One Drive job runs at a time; the others wait for it.
Result<SyncResult> sync_library_with_drive(const storage::Env& env, const GoogleConfig& config);
Result<SyncResult> sync_book_with_drive(const storage::Env& env, const GoogleConfig& config, const std::string& book_id);

}  // namespace zp::drive
