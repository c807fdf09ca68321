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

std::optional<DriveCopy> find_drive_copy_by_book_id(const std::vector<DriveFile>& files,
                                                    platform::HttpClient& client, const GoogleConfig& config,
                                                    const std::string& access_token, const std::string& book_id) {
    for (const auto& file : files) {
        auto bytes = download_drive_file(client, config, access_token, file.id);
        if (!bytes) continue;
        auto metadata = storage::read_book_metadata(*bytes);
        if (!metadata || metadata->id != book_id) continue;
        return DriveCopy{file, std::move(*bytes), std::move(metadata->title)};
    }
    return std::nullopt;
}

Result<SyncResult> upload_book_to_drive(const storage::Env& env, const GoogleConfig& config,
                                        const std::string& book_id, const std::string& title,
                                        const std::string& bytes) {
    // A removal from here on (also while this job waits for another) wins.
    const unsigned long removals_at_start = removals_of(book_id);
    std::lock_guard job(drive_job_lock());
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
    const std::optional<RemoteCopy>& remote = *found;

    // The same decision as a sync of the book: a Drive copy that differs from
    // this one is never overwritten unless it is the one last agreed on.
    const BookAgreements agreed = agreements_of(load_sync_state(env), session->account);
    const LocalCopy local{title, bytes, {}};
    const std::string name = drive_file_name(title, book_id);
    const SyncAction action = decide_sync_action(&local.bytes, remote ? &remote->bytes : nullptr,
                                                 remote ? remote->name : std::string(),
                                                 agreed_hash(agreed, book_id, remote ? &*remote : nullptr), name);
    SyncResult result;
    Agreements agreements;
    auto applied = apply(action, book_id, &local, remote ? &*remote : nullptr, name, storage::library_folder(env),
                         *session, config, result, agreements);
    if (!applied) return applied.take_error();
    auto saved = update_sync_state(env, [&](GoogleDriveSyncState& state) {
        if (removals_of(book_id) == removals_at_start) state.excluded_books.erase(book_id);
        apply_agreements(state, session->account, agreements);
    });
    if (!saved) return saved.take_error();
    return result;
}

Result<bool> delete_drive_copies_of_book(const storage::Env& env, const GoogleConfig& config,
                                         const std::string& book_id) {
    std::lock_guard job(drive_job_lock());
    auto client = platform::HttpClient::create({config.request_time_limit});
    if (!client) throw std::runtime_error(client.error());
    auto token = refresh_access_token(*client, env, config);
    if (!token) return token.take_error();
    auto listed = list_drive_files(*client, config, *token);
    if (!listed) return listed.take_error();
    bool deleted = false;
    for (const auto& file : *listed) {
        // A copy that cannot be downloaded may be this book's: stop rather
        // than report that no copy is left.
        auto bytes = download_drive_file(*client, config, *token, file.id);
        if (!bytes) return bytes.take_error();
        auto metadata = storage::read_book_metadata(*bytes);
        if (!metadata || metadata->id != book_id) continue;
        auto removed = delete_drive_file(*client, config, *token, file.id);
        if (!removed) return removed.take_error();
        deleted = true;
    }
    return deleted;
}

Result<Unit> resolve_drive_conflict(const storage::Env& env, const GoogleConfig& config, const std::string& book_id,
                                    const std::string& keep) {
    std::lock_guard job(drive_job_lock());
    auto prepared = storage::prepare_storage(env);
    if (!prepared) return prepared.take_error();
    auto path = storage::book_file_path(storage::library_folder(env), book_id);
    if (!path) return path.take_error();
    auto local = platform::read_whole_file(*path);
    if (!local) return fail("The local book could not be found");
    auto session = open_session(env, config);
    if (!session) return session.take_error();
    auto listed = list_drive_files(session->client, config, session->token);
    if (!listed) return listed.take_error();
    auto copy = find_drive_copy_by_book_id(*listed, session->client, config, session->token, book_id);
    if (!copy) return fail("The Google Drive version could not be found");

    Agreements agreements;
    if (keep == "local") {
        // The local copy is checked before the Drive copy goes, so a failure
        // never leaves the book without a Drive copy.
        auto metadata = storage::read_book_metadata(*local);
        if (!metadata) return metadata.take_error();
        if (metadata->id != book_id) return fail("The local book id does not match its saved data");
        // Drive's copy is replaced in place: it keeps its file id, so the
        // other devices that agreed on it take this copy as its next version.
        auto replaced = replace_drive_file(session->client, config, session->token, copy->file.id,
                                           drive_file_name(metadata->title, book_id), *local);
        if (!replaced) return replaced.take_error();
        agreements.changed[book_id] = Agreement{content_hash(*local), copy->file.id};
    } else {
        // Never over a save the author made after this job read the book.
        auto written = write_download(*path, &*local, copy->bytes);
        if (!written) return written.take_error();
        if (!*written) {
            return fail("The book was saved on this device while the conflict was being settled. "
                        "Sync it again to choose a copy.");
        }
        agreements.changed[book_id] = Agreement{content_hash(copy->bytes), copy->file.id};
    }
    return save_agreements(env, session->account, agreements);
}

}  // namespace zp::drive
