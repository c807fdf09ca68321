#pragma once
// The Drive jobs for one book that the author starts by hand: add it to
// Drive, remove its Drive copies, or settle a conflict by keeping one side.
// Each holds the one-Drive-job lock from start to end, makes one HTTP client
// and changes the sync state only under the state lock.
#include <optional>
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

// Adds a book to Drive without ever overwriting a Drive copy it has not
// agreed with: no Drive copy, the bytes are uploaded; the same bytes, they
// are recorded; different bytes, the book's decision applies, so a copy
// changed on both sides is answered as a conflict and nothing is sent. The
// book leaves the excluded set when the job ends without error (unless it was
// removed from Drive again meanwhile). title and bytes are the local book's,
// read before the job.
Result<SyncResult> upload_book_to_drive(const storage::Env& env, const GoogleConfig& config,
                                        const std::string& book_id, const std::string& title,
                                        const std::string& bytes);

// What a removal did with the book's Drive copies.
struct Removal {
    bool deleted = false;     // at least one Drive copy was deleted
    bool downloaded = false;  // a Drive copy newer than this device's was written here first
    bool kept = false;        // a Drive copy was left: it and this device's copy both changed
};

// Deletes the Drive files whose sealed book carries the id, but never loses
// what only Drive holds. before: the sync state as it was before the removal
// dropped the book's agreement. A Drive copy is deleted when this device
// holds the same bytes, or holds the book and the copy is the version it last
// agreed on (or last sent). A copy that changed since, where this device's
// book did not (or there is none here), is first written here, then deleted.
// A copy that changed where this device's book changed too is kept.
Result<Removal> delete_drive_copies_of_book(const storage::Env& env, const GoogleConfig& config,
                                            const std::string& book_id, const GoogleDriveSyncState& before);

// The versions of a conflict the author was shown, as content hashes.
struct ShownVersions {
    std::string local;
    std::string remote;
};

// Keeps one side of a conflict ("local", or any other text for Drive's) and
// records the agreement: afterwards both sides hold the same bytes. Applies
// only when both sides still hold the versions shown; otherwise nothing is
// written and the conflict as it stands now is answered, to be asked again.
Result<SyncResult> resolve_drive_conflict(const storage::Env& env, const GoogleConfig& config,
                                          const std::string& book_id, const std::string& keep,
                                          const ShownVersions& shown);

// Counts a removal of the book from Drive. Called by the removal under the
// state lock, so that an add running at the same time leaves the book out.
void note_drive_removal(const std::string& book_id);

}  // namespace zp::drive
