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

// Held by every Drive job from its start to its end: one job at a time.
std::mutex& drive_job_lock();

struct LocalCopy {
    std::string title;
    std::string bytes;
    std::string hash;  // content_hash of the bytes, when already known
};
struct RemoteCopy {
    std::string name;
    std::string file_id;
    std::string bytes;
};

// The local copy of one book, read before a job touches Drive: storage
// prepared, the file read, its metadata readable and its id the book's.
Result<LocalCopy> read_local_book(const storage::Env& env, const std::string& book_id);

// A job's session with Google: one client, one access token, the account.
struct Session {
    platform::HttpClient client;
    std::string token;
    std::string account;
};

// With a client of the default settings; throws when none can be made.
Result<Session> open_session(const storage::Env& env, const GoogleConfig& config);
// With the caller's client.
Result<Session> open_session(platform::HttpClient client, const storage::Env& env, const GoogleConfig& config);

// The hash a book last agreed on with this Drive copy: nothing when there is
// no agreement, no copy, or the agreement was made with another Drive file
// (the copy was deleted and a different one added since).
const std::string* agreed_hash(const BookAgreements& agreed, const std::string& book_id, const RemoteCopy* remote);

// The changes a job makes to the agreements, applied at its end to a fresh
// load of the state under the state lock.
struct Agreements {
    std::map<std::string, Agreement> changed;
    // Books written here from Drive where this device held no copy: another
    // account's agreement was made with a copy that is gone, so it is dropped.
    std::set<std::string> restored;
};

// Applies a job's agreements to the account's own in a state (which take
// over agreements that no account owned); a book excluded meanwhile keeps
// no agreement, and a restored book none with another account.
void apply_agreements(GoogleDriveSyncState& state, const std::string& account, const Agreements& a);
Result<Unit> save_agreements(const storage::Env& env, const std::string& account, const Agreements& a);

// Writes downloaded bytes over a local book, unless the book was saved since
// it was read (scanned: the bytes read then, or nothing when there was no
// file): then nothing is written and false is answered.
Result<bool> write_download(const std::filesystem::path& path, const std::string* scanned, const std::string& bytes);

// The one Drive copy of a book, as the book sync looks for it: every listed
// file is downloaded (a failed download ends the job), files whose metadata
// cannot be read are passed over, and a second copy of the book is an error.
Result<std::optional<RemoteCopy>> find_book_copy_on_drive(const std::vector<DriveFile>& listed, Session& s,
                                                          const GoogleConfig& config, const std::string& book_id);

// Carries out the decision for one book; any failing step ends the job.
Result<Unit> apply(SyncAction action, const std::string& id, const LocalCopy* local, const RemoteCopy* remote,
                   const std::string& name, const std::filesystem::path& library, Session& s,
                   const GoogleConfig& config, SyncResult& result, Agreements& agreements);

}  // namespace zp::drive
