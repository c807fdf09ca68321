#pragma once
// What the device remembers about Google Drive between commands, in
// google-drive-sync-state.json beside storage.json: the content hash last
// agreed with Drive for each book, the books kept out of Drive, and the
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

struct GoogleDriveSyncState {
    std::map<std::string, std::string> files;  // book id -> content hash
    std::set<std::string> excluded_books;
    bool auto_sync = false;
    // The Google account the hashes in files were agreed with; nothing in a
    // file written before accounts were recorded.
    std::optional<std::string> account;
};

// The hashes agreed with this account: none when they belong to another
// account. Hashes of a file that names no account are taken as this account's.
std::map<std::string, std::string> agreed_hashes(const GoogleDriveSyncState& state, const std::string& account);

// Compact JSON with the keys files, excluded_books, auto_sync (and account
// when known; readers that do not know it ignore it).
std::string sync_state_to_json(const GoogleDriveSyncState& state);
// Fails for anything but such an object: files required, the other two
// optional, a key given twice or a value of the wrong type refused.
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
