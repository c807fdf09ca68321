#pragma once
// What the device remembers about Google Drive between commands, in
// google-drive-sync-state.json beside storage.json: per Google account, what
// each book last agreed on with that account's Drive (the content hash and
// the Drive file it was agreed with); the books kept out of Drive; and the
// automatic-sync preference.
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/answer.h"
#include "storage/env.h"

namespace zp::drive {

inline constexpr char kSyncStateFileName[] = "google-drive-sync-state.json";

// What a book and one Drive file last had in common. file_id is empty in an
// agreement recorded before Drive files were recorded: it holds for any file.
struct Agreement {
    std::string hash;
    std::string file_id;
    bool operator==(const Agreement&) const = default;
};
using BookAgreements = std::map<std::string, Agreement>;  // book id -> agreement

struct GoogleDriveSyncState {
    // Agreements of a file that names no account: taken as the agreements of
    // the first account that syncs, which then owns them.
    BookAgreements files;
    // Account key (account_key of the address) -> that account's agreements.
    std::map<std::string, BookAgreements> accounts;
    std::set<std::string> excluded_books;
    bool auto_sync = false;
    // Account key -> book id -> content hash of an upload whose answer never
    // came: Google may have stored it, so a Drive copy with that hash is this
    // device's own. Taken out when the book's next agreement is recorded.
    std::map<std::string, std::map<std::string, std::string>> unconfirmed;
};

// What names an account in the file without revealing its address: standard
// base64 of the HMAC-SHA-256 of the address under the built-in sealing key.
std::string account_key(const std::string& email);

// The agreements of this account (its address): its own, else those of a
// file that names no account.
BookAgreements agreements_of(const GoogleDriveSyncState& state, const std::string& account);

// The hashes of this account's unconfirmed uploads, by book id.
std::map<std::string, std::string> unconfirmed_of(const GoogleDriveSyncState& state, const std::string& account);

// Compact JSON with the keys files, excluded_books, auto_sync, accounts, unconfirmed.
// files holds only agreements that no account owns yet.
std::string sync_state_to_json(const GoogleDriveSyncState& state);
// Fails for anything but such an object: files required, the others
// optional, a key given twice or a value of the wrong type refused. files may
// map ids to bare hashes, and an older file's account (an address) makes its
// files that account's agreements.
Result<GoogleDriveSyncState> sync_state_from_json(std::string_view text);

// The stored state; the default state whenever it cannot be read. Never fails.
GoogleDriveSyncState load_sync_state(const storage::Env& env);
// Replaces the whole file atomically.
Result<Unit> save_sync_state(const storage::Env& env, const GoogleDriveSyncState& state);

// Loads, changes and saves the state under one process-wide lock, so that
// writers that overlap never undo each other's changes.
Result<Unit> update_sync_state(const storage::Env& env, const std::function<void(GoogleDriveSyncState&)>& change);

Answer google_drive_excluded_books(const storage::Env& env);            // list of ids; never fails
Answer google_drive_auto_sync_enabled(const storage::Env& env);         // bool; never fails
Answer set_google_drive_auto_sync(const storage::Env& env, bool enabled);  // null

}  // namespace zp::drive
