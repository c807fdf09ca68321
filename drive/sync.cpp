#include "drive/sync.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "drive/connection_files.h"
#include "drive/drive_files.h"
#include "drive/google_oauth.h"
#include "drive/sync_state.h"
#include "platform/atomic_write.h"
#include "platform/form_encoding.h"
#include "platform/http_client.h"
#include "platform/os_error.h"
#include "platform/read_file.h"
#include "platform/strict_json.h"
#include "storage/book_files.h"
#include "storage/library_lock.h"
#include "storage/storage_location.h"

namespace zp::drive {
namespace {

std::mutex drive_job_lock;

struct LocalCopy {
    std::string title;
    std::string bytes;
};
struct RemoteCopy {
    std::string name;
    std::string file_id;
    std::string bytes;
};

// A job's session with Google: one client, one access token, the account.
struct Session {
    platform::HttpClient client;
    std::string token;
    std::string account;
};

Result<Session> open_session(const storage::Env& env, const GoogleConfig& config) {
    auto client = platform::HttpClient::create();
    if (!client) throw std::runtime_error(client.error());
    auto token = refresh_access_token(*client, env, config);
    if (!token) return token.take_error();
    // The agreements belong to an account: know which one is signed in.
    std::optional<std::string> account = read_account_email(env);
    if (!account) {
        auto answer = google_drive_account_email(env, config);
        if (answer && answer->is_string()) account = answer->get<std::string>();
    }
    if (!account) return fail("Could not identify the signed-in Google account");
    return Session{std::move(*client), std::move(*token), std::move(*account)};
}

// The changes a job makes to the agreements, applied at its end to a fresh
// load of the state under the state lock.
struct Agreements {
    std::map<std::string, std::string> changed;
};

Result<Unit> save_agreements(const storage::Env& env, const std::string& account, const Agreements& a) {
    return update_sync_state(env, [&](GoogleDriveSyncState& state) {
        // Another account's hashes are not this account's agreements.
        if (state.account && *state.account != account) state.files.clear();
        state.account = account;
        for (const auto& [id, hash] : a.changed) {
            // A book taken out of Drive meanwhile keeps no agreement.
            if (!state.excluded_books.contains(id)) state.files[id] = hash;
        }
    });
}

// Writes downloaded bytes over a local book, unless the book was saved since
// it was read: then nothing is written and false is answered.
Result<bool> write_download(const std::filesystem::path& path, const std::optional<std::string>& scanned,
                            const std::string& bytes) {
    std::lock_guard lock(storage::library_lock());
    auto now = platform::read_whole_file(path);
    const std::optional<std::string> current = now ? std::optional<std::string>(std::move(*now)) : std::nullopt;
    if (current != scanned) return false;
    auto written = platform::write_file_atomically(path, bytes);
    if (!written) return written.take_error();
    return true;
}

// Carries out the decision for one book; any failing step ends the job.
Result<Unit> apply(SyncAction action, const std::string& id, const std::optional<LocalCopy>& local,
                   const std::optional<RemoteCopy>& remote, const std::string& name,
                   const std::filesystem::path& library, Session& s, const GoogleConfig& config, SyncResult& result,
                   Agreements& agreements) {
    switch (action) {
        case SyncAction::replace_and_upload:
            if (auto deleted = delete_drive_file(s.client, config, s.token, remote->file_id); !deleted) {
                return deleted.take_error();
            }
            [[fallthrough]];
        case SyncAction::upload:
            if (auto uploaded = upload_drive_file(s.client, config, s.token, name, local->bytes); !uploaded) {
                return uploaded.take_error();
            }
            agreements.changed[id] = content_hash(local->bytes);
            return Unit{};
        case SyncAction::download: {
            auto path = storage::book_file_path(library, id);
            if (!path) return path.take_error();
            auto written = write_download(*path, local ? std::optional(local->bytes) : std::nullopt, remote->bytes);
            if (!written) return written.take_error();
            if (!*written) {
                // Saved on this device since the scan: both sides changed.
                result.conflicts.push_back({id, local ? local->title : std::string("Untitled book")});
                return Unit{};
            }
            agreements.changed[id] = content_hash(remote->bytes);
            ++result.downloaded;
            return Unit{};
        }
        case SyncAction::record:
            agreements.changed[id] = content_hash(local->bytes);
            return Unit{};
        case SyncAction::conflict:
            result.conflicts.push_back({id, local->title});
            return Unit{};
    }
    return Unit{};
}

bool is_library_book_entry(const std::string& file_name) {
    if (file_name == storage::kLegacyLibraryFileName) return false;  // the whole old library, not a book
    if (file_name.size() < 5 || file_name.size() > 132 || !file_name.ends_with(".zpb")) return false;
    return storage::is_valid_book_id(std::string_view(file_name).substr(0, file_name.size() - 4));
}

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

Json sync_result_json(const SyncResult& result) {
    Json conflicts = Json::array();
    for (const auto& c : result.conflicts) {
        Json entry = Json::object();
        entry["book_id"] = c.book_id;
        entry["title"] = c.title;
        conflicts.push_back(std::move(entry));
    }
    Json answer = Json::object();
    answer["downloaded"] = result.downloaded;
    answer["conflicts"] = std::move(conflicts);
    return answer;
}

SyncAction decide_sync_action(const std::optional<std::string>& local, const std::optional<std::string>& remote,
                              const std::string& remote_name, const std::optional<std::string>& agreed,
                              const std::string& name) {
    if (local && !remote) return SyncAction::upload;
    if (!local && remote) return SyncAction::download;
    if (*local == *remote) return remote_name == name ? SyncAction::record : SyncAction::replace_and_upload;
    if (agreed && *agreed == content_hash(*local)) return SyncAction::download;
    if (agreed && *agreed == content_hash(*remote)) {
        return remote_name == name ? SyncAction::upload : SyncAction::replace_and_upload;
    }
    return SyncAction::conflict;
}

Result<SyncResult> sync_library_with_drive(const storage::Env& env, const GoogleConfig& config) {
    std::lock_guard job(drive_job_lock);
    auto prepared = storage::prepare_storage(env);
    if (!prepared) return prepared.take_error();
    const std::filesystem::path library = storage::library_folder(env);
    auto session = open_session(env, config);
    if (!session) return session.take_error();
    auto listed = list_drive_files(session->client, config, session->token);
    if (!listed) return listed.take_error();

    std::map<std::string, LocalCopy> locals;
    std::error_code error;
    std::filesystem::directory_iterator entries(library, error);
    if (error) return fail(platform::os_error_text(error));
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        if (error) return fail(platform::os_error_text(error));
        const std::string file_name = entries->path().filename().native();
        if (!is_library_book_entry(file_name)) continue;
        auto bytes = platform::read_whole_file(entries->path());
        if (!bytes) return bytes.take_error();
        auto metadata = storage::read_book_metadata(*bytes);
        if (!metadata) return metadata.take_error();
        locals[metadata->id] = LocalCopy{metadata->title, std::move(*bytes)};
    }
    if (error) return fail(platform::os_error_text(error));

    std::map<std::string, RemoteCopy> remotes;
    MetadataCache metadata_cache;
    for (const auto& file : *listed) {
        auto bytes = download_drive_file(session->client, config, session->token, file.id);
        if (!bytes) return bytes.take_error();
        const auto& metadata = metadata_cache.read(*bytes);
        if (!metadata) return fail(metadata.error());
        if (remotes.contains(metadata->id)) {
            return fail("Google Drive contains duplicate copies of the same book. Remove the duplicate before syncing.");
        }
        remotes[metadata->id] = RemoteCopy{file.name, file.id, std::move(*bytes)};
    }

    const GoogleDriveSyncState state = load_sync_state(env);
    const auto agreed = agreed_hashes(state, session->account);
    std::vector<std::string> ids;
    for (const auto& [id, _] : locals) ids.push_back(id);
    for (const auto& [id, _] : remotes)
        if (!locals.contains(id)) ids.push_back(id);
    std::sort(ids.begin(), ids.end());

    SyncResult result;
    Agreements agreements;
    for (const auto& id : ids) {
        if (state.excluded_books.contains(id)) continue;
        auto l = locals.find(id);
        auto r = remotes.find(id);
        std::optional<LocalCopy> local = l == locals.end() ? std::nullopt : std::optional(l->second);
        std::optional<RemoteCopy> remote = r == remotes.end() ? std::nullopt : std::optional(r->second);
        auto f = agreed.find(id);
        const std::string name = local ? drive_file_name(local->title, id) : std::string();
        const SyncAction action = decide_sync_action(local ? std::optional(local->bytes) : std::nullopt,
                                                     remote ? std::optional(remote->bytes) : std::nullopt,
                                                     remote ? remote->name : std::string(),
                                                     f == agreed.end() ? std::nullopt : std::optional(f->second), name);
        auto applied = apply(action, id, local, remote, name, library, *session, config, result, agreements);
        if (!applied) return applied.take_error();
    }
    auto saved = save_agreements(env, session->account, agreements);
    if (!saved) return saved.take_error();
    return result;
}

Result<SyncResult> sync_book_with_drive(const storage::Env& env, const GoogleConfig& config, const std::string& book_id) {
    if (!storage::is_valid_book_id(book_id)) return fail("Invalid book id");
    std::lock_guard job(drive_job_lock);
    auto prepared = storage::prepare_storage(env);
    if (!prepared) return prepared.take_error();
    const std::filesystem::path library = storage::library_folder(env);
    auto path = storage::book_file_path(library, book_id);
    if (!path) return path.take_error();
    auto bytes = platform::read_whole_file(*path);
    if (!bytes) return fail("The local book could not be found");
    auto metadata = storage::read_book_metadata(*bytes);
    if (!metadata) return metadata.take_error();
    if (metadata->id != book_id) return fail("The local book id does not match its saved data");
    const GoogleDriveSyncState state = load_sync_state(env);
    if (state.excluded_books.contains(book_id)) return fail("Add this book to Google Drive before syncing it.");

    auto session = open_session(env, config);
    if (!session) return session.take_error();
    auto listed = list_drive_files(session->client, config, session->token);
    if (!listed) return listed.take_error();
    std::optional<RemoteCopy> remote;
    MetadataCache metadata_cache;
    for (const auto& file : *listed) {
        auto downloaded = download_drive_file(session->client, config, session->token, file.id);
        if (!downloaded) return downloaded.take_error();
        const auto& m = metadata_cache.read(*downloaded);
        if (!m || m->id != book_id) continue;
        if (remote) {
            return fail("Google Drive contains duplicate copies of this book. Remove the duplicate before syncing.");
        }
        remote = RemoteCopy{file.name, file.id, std::move(*downloaded)};
    }

    const auto agreed = agreed_hashes(state, session->account);
    auto f = agreed.find(book_id);
    const LocalCopy local{metadata->title, std::move(*bytes)};
    const std::string name = drive_file_name(local.title, book_id);
    const SyncAction action =
        decide_sync_action(local.bytes, remote ? std::optional(remote->bytes) : std::nullopt,
                           remote ? remote->name : std::string(), f == agreed.end() ? std::nullopt : std::optional(f->second), name);
    SyncResult result;
    Agreements agreements;
    auto applied = apply(action, book_id, local, remote, name, library, *session, config, result, agreements);
    if (!applied) return applied.take_error();
    auto saved = save_agreements(env, session->account, agreements);
    if (!saved) return saved.take_error();
    return result;
}

}  // namespace zp::drive
