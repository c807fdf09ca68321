#pragma once
// The five asynchronous Drive commands of the page: the two syncs, adding a
// book to Drive, removing it from Drive and settling a conflict; their local
// steps, their job, and the answer the page gets.
// Each job is a parameter so that tests can put a failing one in its place.
// A job that throws never ends the program: it is answered as a failed
// worker, behind the command's own prefix.
#include <functional>
#include <string>

#include "drive/book_jobs.h"
#include "drive/google_config.h"
#include "platform/answer.h"
#include "storage/env.h"

namespace zp::drive {

using LibrarySyncJob = std::function<Result<SyncResult>(const storage::Env&, const GoogleConfig&)>;
using BookSyncJob = std::function<Result<SyncResult>(const storage::Env&, const GoogleConfig&, const std::string&)>;
using AddJob = std::function<Result<SyncResult>(const storage::Env&, const GoogleConfig&, const std::string& book_id,
                                                const std::string& title, const std::string& bytes)>;
using RemoveJob = std::function<Result<Removal>(const storage::Env&, const GoogleConfig&, const std::string& book_id,
                                                const GoogleDriveSyncState& before)>;
using ResolveJob = std::function<Result<SyncResult>(const storage::Env&, const GoogleConfig&,
                                                    const std::string& book_id, const std::string& keep,
                                                    const ShownVersions& shown)>;

// sync_google_drive and sync_google_drive_book {bookId}: the sync result, the
// job's error text, or "Google Drive sync worker failed: " /
// "Google Drive book sync worker failed: " and the failure.
Answer sync_google_drive(const storage::Env& env, const GoogleConfig& config,
                         const LibrarySyncJob& job = sync_library_with_drive);
Answer sync_google_drive_book(const storage::Env& env, const GoogleConfig& config, const std::string& book_id,
                              const BookSyncJob& job = sync_book_with_drive);

// add_google_drive_book {bookId}.
// Answers null when the book is now on Drive and in step with this device
// (uploaded, or Drive already held the same bytes). Answers a sync result,
// {"downloaded":n,"conflicts":[{"book_id","title"}...]}, when the page has to
// act: a conflict when Drive holds a different copy that was never agreed on
// (nothing was sent; settle it with resolve_google_drive_conflict), or
// downloaded 1 when Drive's copy was the newer one and was written here.
// Failures: the local steps' texts, the job's texts, or
// "Google Drive upload worker failed: " and the failure.
Answer add_google_drive_book(const storage::Env& env, const GoogleConfig& config, const std::string& book_id,
                             const AddJob& job = upload_book_to_drive);

// remove_google_drive_book {bookId}.
// Fails (and changes nothing) only when the id is invalid or the exclusion
// cannot be saved. Once the book is excluded, answers:
//   true                               every Drive copy of the book was deleted
//   false                              Drive held no copy of the book
//   {"deleted":true,"downloaded":1}    Drive held a newer version than this
//                                      device: it was written here first (the
//                                      library must be reloaded), then deleted
//   {"deleted":false,"error":"<text>"} the Drive copies could not be removed:
//                                      the book stays excluded, its Drive copy
//                                      may remain; text says why (also when
//                                      Drive's copy and this device's both
//                                      changed: it is kept, never deleted)
// A failure is also written to standard error as one line,
// "Google Drive deletion could not be completed: " or
// "Google Drive deletion worker failed: " followed by the text.
Answer remove_google_drive_book(const storage::Env& env, const GoogleConfig& config, const std::string& book_id,
                                const RemoveJob& job = delete_drive_copies_of_book);

// resolve_google_drive_conflict {bookId, keep: "local" | "remote",
// localHash, remoteHash}: the hashes of the two versions the author was shown
// (the conflict's local.hash and remote.hash).
// Answers null once both sides hold the kept copy and the agreement is
// recorded. When either side changed since it was shown, nothing is written
// and the answer is a sync result with the conflict as it stands now (or
// none, when both sides now hold the same bytes), for the author to choose
// again. Failures: "Invalid conflict choice" (nothing touched), the job's
// texts, or "Google Drive conflict worker failed: " and the failure.
Answer resolve_google_drive_conflict(const storage::Env& env, const GoogleConfig& config, const std::string& book_id,
                                     const std::string& keep, const ShownVersions& shown,
                                     const ResolveJob& job = resolve_drive_conflict);

}  // namespace zp::drive
