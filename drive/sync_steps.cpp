#include "drive/sync_steps.h"

#include <stdexcept>

#include "drive/connection_files.h"
#include "drive/drive_files.h"
#include "drive/google_oauth.h"
#include "platform/atomic_write.h"
#include "platform/read_file.h"
#include "storage/book_files.h"
#include "storage/book_file_stamps.h"
#include "storage/library_lock.h"
#include "storage/storage_location.h"

namespace zp::drive {

std::mutex& drive_job_lock() {
    static std::mutex lock;
    return lock;
}

Result<LocalCopy> read_local_book(const storage::Env& env, const std::string& book_id) {
    auto prepared = storage::prepare_storage(env);
    if (!prepared) return prepared.take_error();
    auto path = storage::book_file_path(storage::library_folder(env), book_id);
    if (!path) return path.take_error();
    auto bytes = platform::read_whole_file(*path);
    if (!bytes) return fail("The local book could not be found");
    auto metadata = storage::read_book_metadata(*bytes);
    if (!metadata) return metadata.take_error();
    if (metadata->id != book_id) return fail("The local book id does not match its saved data");
    return LocalCopy{metadata->title, std::move(*bytes), {}};
}

Result<Session> open_session(const storage::Env& env, const GoogleConfig& config) {
    auto client = platform::HttpClient::create({config.request_time_limit});
    if (!client) throw std::runtime_error(client.error());
    return open_session(std::move(*client), env, config);
}

Result<Session> open_session(platform::HttpClient client, const storage::Env& env, const GoogleConfig& config) {
    auto token = refresh_access_token(client, env, config);
    if (!token) return token.take_error();
    // The agreements belong to an account: know which one is signed in.
    std::optional<std::string> account = read_account_email(env);
    if (!account) {
        auto answer = google_drive_account_email(env, config);
        if (answer && answer->is_string()) account = answer->get<std::string>();
    }
    if (!account) return fail("Could not identify the signed-in Google account");
    return Session{std::move(client), std::move(*token), std::move(*account)};
}

const std::string* agreed_hash(const BookAgreements& agreed, const std::string& book_id, const RemoteCopy* remote) {
    auto f = agreed.find(book_id);
    if (f == agreed.end() || !remote) return nullptr;
    if (!f->second.file_id.empty() && f->second.file_id != remote->file_id) return nullptr;
    return &f->second.hash;
}

void apply_agreements(GoogleDriveSyncState& state, const std::string& account, const Agreements& a) {
    const std::string key = account_key(account);
    if (!state.accounts.contains(key)) state.accounts[key] = std::move(state.files);
    state.files.clear();
    for (const auto& id : a.restored) {
        for (auto& [other, agreements] : state.accounts)
            if (other != key) agreements.erase(id);
    }
    auto& own = state.accounts[key];
    for (const auto& [id, agreement] : a.changed) {
        // A book taken out of Drive meanwhile keeps no agreement.
        if (!state.excluded_books.contains(id)) own[id] = agreement;
    }
}

Result<Unit> save_agreements(const storage::Env& env, const std::string& account, const Agreements& a) {
    return update_sync_state(env, [&](GoogleDriveSyncState& state) { apply_agreements(state, account, a); });
}

Result<bool> write_download(const std::filesystem::path& path, const std::string* scanned, const std::string& bytes) {
    std::lock_guard lock(storage::library_lock());
    auto now = platform::read_whole_file(path);
    if (now.ok() != (scanned != nullptr) || (scanned && *now != *scanned)) return false;
    auto written = platform::write_file_atomically(path, bytes);
    if (!written) return written.take_error();
    // The program's own write: the page's next save of the book replaces it.
    storage::remember_book_file_as_written(path);
    return true;
}

namespace {

// metadata of Drive bytes, read once per distinct byte string.
struct MetadataCache {
    std::map<std::string, Result<storage::BookMetadata>> seen;
    const Result<storage::BookMetadata>& read(const std::string& bytes) {
        auto it = seen.find(bytes);
        if (it == seen.end()) it = seen.emplace(bytes, storage::read_book_metadata(bytes)).first;
        return it->second;
    }
};

}  // namespace

Result<std::optional<RemoteCopy>> find_book_copy_on_drive(const std::vector<DriveFile>& listed, Session& s,
                                                          const GoogleConfig& config, const std::string& book_id) {
    std::optional<RemoteCopy> remote;
    MetadataCache metadata_cache;
    for (const auto& file : listed) {
        auto downloaded = download_drive_file(s.client, config, s.token, file.id);
        if (!downloaded) return downloaded.take_error();
        const auto& m = metadata_cache.read(*downloaded);
        if (!m || m->id != book_id) continue;
        if (remote) {
            return fail("Google Drive contains duplicate copies of this book. Remove the duplicate before syncing.");
        }
        remote = RemoteCopy{file.name, file.id, std::move(*downloaded)};
    }
    return remote;
}

Result<Unit> apply(SyncAction action, const std::string& id, const LocalCopy* local, const RemoteCopy* remote,
                   const std::string& name, const std::filesystem::path& library, Session& s,
                   const GoogleConfig& config, SyncResult& result, Agreements& agreements) {
    switch (action) {
        case SyncAction::replace_and_upload: {
            // The Drive file keeps its id under the new name: other devices
            // that agreed on it take the new bytes as its next version.
            auto replaced = replace_drive_file(s.client, config, s.token, remote->file_id, name, local->bytes);
            if (!replaced) return replaced.take_error();
            agreements.changed[id] = Agreement{content_hash(local->bytes), remote->file_id};
            return Unit{};
        }
        case SyncAction::upload: {
            auto uploaded = upload_drive_file(s.client, config, s.token, name, local->bytes);
            if (!uploaded) return uploaded.take_error();
            // A file Google did not name is recorded by the next sync, which finds the same bytes.
            if (!uploaded->empty()) agreements.changed[id] = Agreement{content_hash(local->bytes), *uploaded};
            return Unit{};
        }
        case SyncAction::download: {
            auto path = storage::book_file_path(library, id);
            if (!path) return path.take_error();
            auto written = write_download(*path, local ? &local->bytes : nullptr, remote->bytes);
            if (!written) return written.take_error();
            if (!*written) {
                // Saved on this device since the scan: both sides changed.
                result.conflicts.push_back({id, local ? local->title : std::string("Untitled book")});
                return Unit{};
            }
            agreements.changed[id] = Agreement{content_hash(remote->bytes), remote->file_id};
            if (!local) agreements.restored.insert(id);
            ++result.downloaded;
            return Unit{};
        }
        case SyncAction::record:
            agreements.changed[id] = Agreement{local->hash.empty() ? content_hash(local->bytes) : local->hash,
                                               remote->file_id};
            return Unit{};
        case SyncAction::conflict:
            result.conflicts.push_back({id, local->title});
            return Unit{};
    }
    return Unit{};
}

}  // namespace zp::drive
