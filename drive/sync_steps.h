#pragma once
// The steps every Drive job shares: one job at a time, a session with Google
// (client, access token, account), the actions of the decision for one book,
// and the agreements a job records at its end.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "drive/drive_files.h"
#include "drive/google_config.h"
#include "drive/sync.h"
#include "drive/sync_state.h"
#include "platform/http_client.h"
#include "platform/result.h"
#include "storage/env.h"

namespace zp::drive {

// Held by every Drive job from its start to its end: one job at a time. A
// job waits for the one before it at most config.job_wait_limit, then fails
// with a message.
Result<std::unique_lock<std::timed_mutex>> take_drive_job_turn(const GoogleConfig& config);

struct LocalCopy {
    std::string title;
    std::string bytes;
    std::string hash;  // content_hash of the bytes, when already known
    double modified_at = 0;
};
struct RemoteCopy {
    std::string name;
    std::string file_id;
    std::string bytes;
    double modified_at = 0;
    bool same_as_local = false;  // the bytes were found equal to the book's local copy's
};

// The local copy of one book, read before a job touches Drive: storage
// prepared, the file read, its metadata readable and its id the book's.
Result<LocalCopy> read_local_book(const storage::Env& env, const std::string& book_id);
// The same for the book file at a path.
Result<LocalCopy> read_local_book_at(const std::filesystem::path& path, const std::string& book_id);

// A job's session with Google: one client, one access token, the account.
struct Session {
    platform::HttpClient client;
    std::string token;
    std::string account;
    const storage::Env* env = nullptr;
};

// With a client of the default settings; throws when none can be made.
Result<Session> open_session(const storage::Env& env, const GoogleConfig& config);
// With the caller's client.
Result<Session> open_session(platform::HttpClient client, const storage::Env& env, const GoogleConfig& config);

// The hash a book last agreed on with Drive: nothing when there is no
// agreement or no Drive copy. Equal bytes are the same version whichever
// Drive file holds them, so the agreement holds for any file of the book.
const std::string* agreed_hash(const BookAgreements& agreed, const std::string& book_id, const RemoteCopy* remote);

// The names of the Drive files and the books inside them, so that each book
// gets a Drive name no other book's file has.
class DriveNames {
public:
    // holder: the book id inside the file, empty when it cannot be read.
    void held(const std::string& name, const std::string& holder);
    void released(const std::string& name, const std::string& holder);
    // drive_file_name(title, id), or when another book's file (or a file that
    // cannot be read) has that name, the first free "{that name without
    // .zpb} (2).zpb", " (3)", ...: such a name never ends like "-{id}.zpb".
    std::string name_for(const std::string& title, const std::string& book_id) const;

private:
    bool taken_by_another(const std::string& name, const std::string& book_id) const;
    std::multimap<std::string, std::string> holders_;
};

// What this device holds for the books of one account: the agreements and
// the hashes of uploads whose answer never came.
struct Known {
    BookAgreements agreed;
    std::map<std::string, std::string> unconfirmed;
};
Known known_of(const GoogleDriveSyncState& state, const std::string& account);

// The decision for one book with what this device knows of it.
SyncAction decide_for(const std::string& id, const LocalCopy* local, const RemoteCopy* remote,
                      const std::string& name, const Known& known);

// The changes a job makes to the agreements, applied at its end to a fresh
// load of the state under the state lock.
struct Agreements {
    std::map<std::string, Agreement> changed;
    // Books written here from Drive where this device held no copy: another
    // account's agreement was made with a copy that is gone, so it is dropped.
    std::set<std::string> restored;
};

// Notes the hash of an upload whose answer never came (it may have reached
// Drive), for the account.
Result<Unit> save_unconfirmed(const storage::Env& env, const std::string& account, const std::string& book_id,
                              const std::string& hash);

// Applies a job's agreements to the account's own in a state (which take
// over agreements that no account owned); a book excluded meanwhile keeps
// no agreement, and a restored book none with another account.
void apply_agreements(GoogleDriveSyncState& state, const std::string& account, const Agreements& a);
Result<Unit> save_agreements(const storage::Env& env, const std::string& account, const Agreements& a);

// Writes downloaded bytes over a local book, unless the book was saved since
// it was read (scanned: the bytes read then, or nothing when there was no
// file): then nothing is written and false is answered.
Result<bool> write_download(const std::filesystem::path& path, const std::string* scanned, const std::string& bytes);

// The one Drive copy of a book, as the book jobs look for it: every listed
// file is downloaded (a failed download ends the job), files whose metadata
// cannot be read are passed over, and a second copy of the book is an error.
// names: every listed file's name and book.
struct FoundCopy {
    std::optional<RemoteCopy> remote;
    DriveNames names;
};
Result<FoundCopy> find_book_copy_on_drive(const std::vector<DriveFile>& listed, Session& s, const GoogleConfig& config,
                                          const std::string& book_id);

// A conflict as the page shows it: the local title, and each side's time of
// change, size and content hash (which a resolution names).
SyncConflict conflict_of(const std::string& id, const LocalCopy& local, const RemoteCopy& remote);

// Carries out the decision for one book; any failing step ends the job. An
// upload whose answer never came is noted as unconfirmed before the job ends.
// names follows the files the action creates or renames.
Result<Unit> apply(SyncAction action, const std::string& id, const LocalCopy* local, const RemoteCopy* remote,
                   const std::string& name, const std::filesystem::path& library, Session& s,
                   const GoogleConfig& config, SyncResult& result, Agreements& agreements, DriveNames& names);

}  // namespace zp::drive
