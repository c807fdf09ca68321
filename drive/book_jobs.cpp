#include "drive/book_jobs.h"

#include <map>
#include <mutex>
#include <stdexcept>

#include "drive/google_oauth.h"
#include "drive/sync_state.h"
#include "drive/sync_steps.h"
#include "platform/read_file.h"
#include "storage/book_files.h"
#include "storage/storage_location.h"

namespace zp::drive {
namespace {

// How often each book was removed from Drive while the program runs.
std::mutex removals_lock;
std::map<std::string, unsigned long> removals;

unsigned long removals_of(const std::string& book_id) {
    std::lock_guard lock(removals_lock);
    auto it = removals.find(book_id);
    return it == removals.end() ? 0 : it->second;
}

}  // namespace

void note_drive_removal(const std::string& book_id) {
    std::lock_guard lock(removals_lock);
    ++removals[book_id];
}

Result<SyncResult> upload_book_to_drive(const storage::Env& env, const GoogleConfig& config,
                                        const std::string& book_id, const std::string& title,
                                        const std::string& bytes) {
    // A removal from here on (also while this job waits for another) wins.
    const unsigned long removals_at_start = removals_of(book_id);
    auto turn = take_drive_job_turn(config);
    if (!turn) return turn.take_error();
    platform::HttpClientSettings settings;
    settings.connect_timeout = std::chrono::seconds(10);
    settings.request_timeout = config.request_time_limit;
    auto client = platform::HttpClient::create(settings);
    if (!client) return fail("Could not start the Google Drive upload: " + client.error());
    auto session = open_session(std::move(*client), env, config);
    if (!session) return session.take_error();
    auto listed = list_drive_files(session->client, config, session->token);
    if (!listed) return listed.take_error();
    auto found = find_book_copy_on_drive(*listed, *session, config, book_id);
    if (!found) return found.take_error();
    const RemoteCopy* remote = found->remote ? &*found->remote : nullptr;

    // The same decision as a sync of the book: a Drive copy that differs from
    // this one is never overwritten unless it is the one last agreed on.
    const Known known = known_of(load_sync_state(env), session->account);
    // The time of change, for a conflict the author is shown.
    const auto metadata = storage::read_book_metadata(bytes);
    const LocalCopy local{title, bytes, {}, metadata ? metadata->modified_at : 0};
    const std::string name = found->names.name_for(title, book_id);
    const SyncAction action = decide_for(book_id, &local, remote, name, known);
    SyncResult result;
    Agreements agreements;
    auto applied = apply(action, book_id, &local, remote, name, storage::library_folder(env), *session, config, result,
                         agreements, found->names);
    if (!applied) return applied.take_error();
    auto saved = update_sync_state(env, [&](GoogleDriveSyncState& state) {
        if (removals_of(book_id) == removals_at_start) state.excluded_books.erase(book_id);
        apply_agreements(state, session->account, agreements);
    });
    if (!saved) return saved.take_error();
    return result;
}

Result<Removal> delete_drive_copies_of_book(const storage::Env& env, const GoogleConfig& config,
                                            const std::string& book_id, const GoogleDriveSyncState& before) {
    auto turn = take_drive_job_turn(config);
    if (!turn) return turn.take_error();
    auto session = open_session(env, config);
    if (!session) return session.take_error();
    auto listed = list_drive_files(session->client, config, session->token);
    if (!listed) return listed.take_error();
    const Known known = known_of(before, session->account);
    auto agreed = known.agreed.find(book_id);
    auto sent = known.unconfirmed.find(book_id);
    // This device's copy: none when the library holds no readable file of the book.
    auto path = storage::book_file_path(storage::library_folder(env), book_id);
    if (!path) return path.take_error();
    std::optional<std::string> here;
    if (auto local = read_local_book_at(*path, book_id)) here = std::move(local->bytes);
    const bool unchanged_here =
        here && agreed != known.agreed.end() && content_hash(*here) == agreed->second.hash;

    Removal removal;
    for (const auto& file : *listed) {
        // A copy that cannot be downloaded may be this book's: stop rather
        // than report that no copy is left.
        auto bytes = download_drive_file(session->client, config, session->token, file.id);
        if (!bytes) return bytes.take_error();
        auto metadata = storage::read_book_metadata(*bytes);
        if (!metadata || metadata->id != book_id) continue;
        const std::string hash = content_hash(*bytes);
        const bool known_version = (agreed != known.agreed.end() && agreed->second.hash == hash) ||
                                   (sent != known.unconfirmed.end() && sent->second == hash);
        const bool held_here = here && (*here == *bytes || known_version);
        if (!held_here) {
            if (here && !unchanged_here) {
                removal.kept = true;
                continue;
            }
            // Only Drive holds this version: it becomes this device's book first.
            auto written = write_download(*path, here ? &*here : nullptr, *bytes);
            if (!written) return written.take_error();
            if (!*written) {
                removal.kept = true;  // saved here meanwhile
                continue;
            }
            here = *bytes;
            removal.downloaded = true;
        }
        auto removed = delete_drive_file(session->client, config, session->token, file.id);
        if (!removed) return removed.take_error();
        removal.deleted = true;
    }
    return removal;
}

Result<SyncResult> resolve_drive_conflict(const storage::Env& env, const GoogleConfig& config,
                                          const std::string& book_id, const std::string& keep,
                                          const ShownVersions& shown) {
    auto turn = take_drive_job_turn(config);
    if (!turn) return turn.take_error();
    auto prepared = storage::prepare_storage(env);
    if (!prepared) return prepared.take_error();
    auto path = storage::book_file_path(storage::library_folder(env), book_id);
    if (!path) return path.take_error();
    auto local_bytes = platform::read_whole_file(*path);
    if (!local_bytes) return fail("The local book could not be found");
    auto session = open_session(env, config);
    if (!session) return session.take_error();
    auto listed = list_drive_files(session->client, config, session->token);
    if (!listed) return listed.take_error();
    auto found = find_book_copy_on_drive(*listed, *session, config, book_id);
    if (!found) return found.take_error();
    if (!found->remote) return fail("The Google Drive version could not be found");
    const RemoteCopy& remote = *found->remote;

    SyncResult result;
    Agreements agreements;
    if (content_hash(*local_bytes) != shown.local || content_hash(remote.bytes) != shown.remote) {
        // A side changed since the author was asked: nothing is written, and
        // the author chooses again with what each side holds now.
        auto local = read_local_book_at(*path, book_id);
        if (!local) return local.take_error();
        const std::string name = found->names.name_for(local->title, book_id);
        const SyncAction action = decide_for(book_id, &*local, &remote, name, {});
        if (action == SyncAction::record) {
            agreements.changed[book_id] = Agreement{content_hash(remote.bytes), remote.file_id};
        } else {
            result.conflicts.push_back(conflict_of(book_id, *local, remote));
        }
    } else if (keep == "local") {
        // The local copy is checked before Drive's is written, so a failure
        // never leaves Drive without a readable copy.
        auto local = read_local_book_at(*path, book_id);
        if (!local) return local.take_error();
        // Drive's copy is replaced in place: it keeps its file id, so the
        // other devices that agreed on it take this copy as its next version.
        const std::string name = found->names.name_for(local->title, book_id);
        auto replaced = replace_drive_file(session->client, config, session->token, remote.file_id, name, local->bytes);
        if (!replaced) {
            (void)save_unconfirmed(env, session->account, book_id, content_hash(local->bytes));
            return replaced.take_error();
        }
        agreements.changed[book_id] = Agreement{content_hash(local->bytes), remote.file_id};
    } else {
        // Never over a save the author made after this job read the book.
        auto written = write_download(*path, &*local_bytes, remote.bytes);
        if (!written) return written.take_error();
        if (!*written) {
            return fail("The book was saved on this device while the conflict was being settled. "
                        "Sync it again to choose a copy.");
        }
        agreements.changed[book_id] = Agreement{content_hash(remote.bytes), remote.file_id};
    }
    auto saved = save_agreements(env, session->account, agreements);
    if (!saved) return saved.take_error();
    return result;
}

}  // namespace zp::drive
