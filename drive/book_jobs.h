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
#include "platform/http_client.h"
#include "platform/result.h"
#include "storage/env.h"

namespace zp::drive {

// A book's copy on Drive: the listed file, its bytes and the title inside them.
struct DriveCopy {
    DriveFile file;
    std::string bytes;
    std::string title;
};

// The first listed file whose sealed book carries the id. Files that cannot
// be downloaded or whose metadata cannot be read are passed over; the rest
// of the list is not downloaded once the copy is found.
std::optional<DriveCopy> find_drive_copy_by_book_id(const std::vector<DriveFile>& files,
                                                    platform::HttpClient& client, const GoogleConfig& config,
                                                    const std::string& access_token, const std::string& book_id);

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

// Deletes every Drive file whose sealed book carries the id. True when at
// least one was deleted.
Result<bool> delete_drive_copies_of_book(const storage::Env& env, const GoogleConfig& config,
                                         const std::string& book_id);

// Keeps one side of a conflict ("local", or any other text for Drive's) and
// records the agreement: afterwards both sides hold the same bytes.
Result<Unit> resolve_drive_conflict(const storage::Env& env, const GoogleConfig& config, const std::string& book_id,
                                    const std::string& keep);

// Counts a removal of the book from Drive. Called by the removal under the
// state lock, so that an add running at the same time leaves the book out.
void note_drive_removal(const std::string& book_id);

}  // namespace zp::drive
