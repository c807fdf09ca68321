/*
 * Carries out the steps every Drive sync job shares. A process-wide timed lock lets one job run at
 * a time, and a Session bundles the HTTP client, the refreshed token and the signed-in account.
 * For each book, the local copy is read, its one Drive copy is found, decide_for picks an action
 * and apply carries it out. apply gathers agreement changes into an Agreements value and keeps
 * DriveNames current; save_agreements merges them into the stored state later. A failed upload is
 * saved at once through save_unconfirmed. A download replaces the local book only through
 * write_download, which holds the library lock.
 */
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

Result<std::unique_lock<std::timed_mutex>> take_drive_job_turn(const GoogleConfig& config) {
    // A function-local static, so every caller in the process shares it. The returned unique_lock
    // owns it, and the turn ends when the caller's lock is destroyed.
    static std::timed_mutex lock;
    std::unique_lock turn(lock, std::defer_lock);
    if (!turn.try_lock_for(config.job_wait_limit)) {
        return fail("Another Google Drive task is still running. Try again when it has finished.");
    }
    return turn;
}

Result<LocalCopy> read_local_book(const storage::Env& env, const std::string& book_id) {
    auto prepared = storage::prepare_storage(env);
    if (!prepared) return prepared.take_error();
    auto path = storage::book_file_path(storage::library_folder(env), book_id);
    if (!path) return path.take_error();
    return read_local_book_at(*path, book_id);
}

Result<LocalCopy> read_local_book_at(const std::filesystem::path& path, const std::string& book_id) {
    auto bytes = platform::read_whole_file(path);
    // Any read failure, not only a missing file, gives this message.
    if (!bytes) return fail("The local book could not be found");
    auto metadata = storage::read_book_metadata(*bytes);
    if (!metadata) return metadata.take_error();
    if (metadata->id != book_id) return fail("The local book id does not match its saved data");
    // The hash stays empty; conflict_of and the record action compute content_hash when they find
    // it empty.
    return LocalCopy{metadata->title, std::move(*bytes), {}, metadata->modified_at};
}

Result<Session> open_session(const storage::Env& env, const GoogleConfig& config) {
    auto client = platform::HttpClient::create({config.request_time_limit});
    // Failing to make a client throws instead of returning an error Result.
    if (!client) throw std::runtime_error(client.error());
    return open_session(std::move(*client), env, config);
}

Result<Session> open_session(platform::HttpClient client, const storage::Env& env, const GoogleConfig& config) {
    auto token = refresh_access_token(client, env, config);
    if (!token) return token.take_error();
    // The agreements belong to an account: know which one is signed in.
    std::optional<std::string> account = read_account_email(env);
    // A stored email is used first. Google is asked only when none is stored, and an answer that
    // is not a string leaves the account unknown.
    if (!account) {
        auto answer = google_drive_account_email(env, config);
        if (answer && answer->is_string()) account = answer->get<std::string>();
    }
    if (!account) return fail("Could not identify the signed-in Google account");
    return Session{std::move(client), std::move(*token), std::move(*account), &env};
}

const std::string* agreed_hash(const BookAgreements& agreed, const std::string& book_id, const RemoteCopy* remote) {
    auto f = agreed.find(book_id);
    // With no Drive copy, no agreed hash is returned even when an agreement exists. The
    // agreement's file id is not compared.
    if (f == agreed.end() || !remote) return nullptr;
    return &f->second.hash;
}

// A multimap, because several Drive files, even of different books, may share one name.
void DriveNames::held(const std::string& name, const std::string& holder) { holders_.emplace(name, holder); }

void DriveNames::released(const std::string& name, const std::string& holder) {
    auto [from, to] = holders_.equal_range(name);
    // Only the first entry matching both name and holder is erased, so a name held twice by one
    // book keeps one entry.
    for (auto it = from; it != to; ++it) {
        if (it->second == holder) {
            holders_.erase(it);
            return;
        }
    }
}

bool DriveNames::taken_by_another(const std::string& name, const std::string& book_id) const {
    auto [from, to] = holders_.equal_range(name);
    for (auto it = from; it != to; ++it)
        if (it->second != book_id) return true;
    return false;
}

std::string DriveNames::name_for(const std::string& title, const std::string& book_id) const {
    const std::string name = drive_file_name(title, book_id);
    if (!taken_by_another(name, book_id)) return name;
    // Drops the four-byte ".zpb" ending that each numbered name puts back. If "X.zpb" and "X
    // (2).zpb" belong to other books, the loop answers "X (3).zpb".
    const std::string stem = name.substr(0, name.size() - 4);
    for (unsigned n = 2;; ++n) {
        std::string other = stem + " (" + std::to_string(n) + ").zpb";
        if (!taken_by_another(other, book_id)) return other;
    }
}

Known known_of(const GoogleDriveSyncState& state, const std::string& account) {
    return Known{agreements_of(state, account), unconfirmed_of(state, account)};
}

SyncAction decide_for(const std::string& id, const LocalCopy* local, const RemoteCopy* remote,
                      const std::string& name, const Known& known) {
    auto sent = known.unconfirmed.find(id);
    // Bytes already found equal are not compared again.
    const std::string* remote_bytes =
        !remote ? nullptr : remote->same_as_local && local ? &local->bytes : &remote->bytes;
    // An unconfirmed upload hash is passed only when a Drive copy exists. Without one, neither the
    // agreed hash nor the unconfirmed hash is given.
    return decide_sync_action(local ? &local->bytes : nullptr, remote_bytes,
                              remote ? remote->name : std::string(), agreed_hash(known.agreed, id, remote), name,
                              remote && sent != known.unconfirmed.end() ? &sent->second : nullptr);
}

void apply_agreements(GoogleDriveSyncState& state, const std::string& account, const Agreements& a) {
    const std::string key = account_key(account);
    // The first save for an account moves the agreements that no account owned into it. If the
    // account already has an entry, those agreements are dropped by the clear below.
    if (!state.accounts.contains(key)) state.accounts[key] = std::move(state.files);
    state.files.clear();
    // Other accounts lose a restored book's agreement before this account's changes are written.
    for (const auto& id : a.restored) {
        for (auto& [other, agreements] : state.accounts)
            if (other != key) agreements.erase(id);
    }
    auto& own = state.accounts[key];
    for (const auto& [id, agreement] : a.changed) {
        // A book taken out of Drive meanwhile keeps no agreement.
        if (!state.excluded_books.contains(id)) own[id] = agreement;
        // Whatever an unconfirmed upload sent, both sides now agree on a version.
        if (auto sent = state.unconfirmed.find(key); sent != state.unconfirmed.end()) sent->second.erase(id);
    }
}

Result<Unit> save_unconfirmed(const storage::Env& env, const std::string& account, const std::string& book_id,
                              const std::string& hash) {
    return update_sync_state(env, [&](GoogleDriveSyncState& state) {
        // An excluded book records nothing, matching how apply_agreements treats excluded books.
        if (!state.excluded_books.contains(book_id)) state.unconfirmed[account_key(account)][book_id] = hash;
    });
}

Result<Unit> save_agreements(const storage::Env& env, const std::string& account, const Agreements& a) {
    return update_sync_state(env, [&](GoogleDriveSyncState& state) { apply_agreements(state, account, a); });
}

Result<bool> write_download(const std::filesystem::path& path, const std::string* scanned, const std::string& bytes) {
    // The lock is held across the comparison and the write, so a save of the book cannot land
    // between them.
    std::lock_guard lock(storage::library_lock());
    auto now = platform::read_whole_file(path);
    // Refuses when the file's presence differs from the scan, or when its bytes changed. With
    // scanned null and a file present now, ok() is true and differs, so false is returned. With
    // scanned set and a failed read, false is returned too. The bytes are written only when both
    // exist and are equal.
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
    // Keyed by the whole byte string, and failed reads are stored too, so identical unreadable
    // contents are parsed only once.
    std::map<std::string, Result<storage::BookMetadata>> seen;
    const Result<storage::BookMetadata>& read(const std::string& bytes) {
        auto it = seen.find(bytes);
        if (it == seen.end()) it = seen.emplace(bytes, storage::read_book_metadata(bytes)).first;
        return it->second;
    }
};

}  // namespace

Result<FoundCopy> find_book_copy_on_drive(const std::vector<DriveFile>& listed, Session& s, const GoogleConfig& config,
                                          const std::string& book_id) {
    FoundCopy found;
    MetadataCache metadata_cache;
    for (const auto& file : listed) {
        // Files are downloaded one by one; the first failed download returns and discards
        // everything gathered so far.
        auto downloaded = download_drive_file(s.client, config, s.token, file.id);
        if (!downloaded) return downloaded.take_error();
        const auto& m = metadata_cache.read(*downloaded);
        // Every file's name is recorded before the id filter, including other books' files and
        // unreadable ones (with an empty holder).
        found.names.held(file.name, m ? m->id : std::string());
        if (!m || m->id != book_id) continue;
        // A second file holding this book's id ends the search with an error instead of choosing
        // one.
        if (found.remote) {
            return fail("Google Drive contains duplicate copies of this book. Remove the duplicate before syncing.");
        }
        // same_as_local stays false here.
        found.remote = RemoteCopy{file.name, file.id, std::move(*downloaded), m->modified_at};
    }
    return found;
}

SyncConflict conflict_of(const std::string& id, const LocalCopy& local, const RemoteCopy& remote) {
    // A local hash already known is reused; the remote hash is always computed.
    return SyncConflict{id, local.title,
                        ConflictSide{local.modified_at, local.bytes.size(),
                                     local.hash.empty() ? content_hash(local.bytes) : local.hash},
                        ConflictSide{remote.modified_at, remote.bytes.size(), content_hash(remote.bytes)}};
}

Result<Unit> apply(SyncAction action, const std::string& id, const LocalCopy* local, const RemoteCopy* remote,
                   const std::string& name, const std::filesystem::path& library, Session& s,
                   const GoogleConfig& config, SyncResult& result, Agreements& agreements, DriveNames& names) {
    // An upload that fails may still have reached Drive (its answer lost):
    // what it sent is noted, so that the copy is known as this device's own.
    auto unconfirmed = [&](Error error) -> Result<Unit> {
        (void)save_unconfirmed(*s.env, s.account, id, content_hash(local->bytes));
        // The save's own result is ignored, so the caller always gets the upload's error.
        return error;
    };
    switch (action) {
        // This action dereferences both local and remote, so decide_sync_action must choose it
        // only when both exist.
        case SyncAction::replace_and_upload: {
            // The Drive file keeps its id under the new name: other devices
            // that agreed on it take the new bytes as its next version.
            auto replaced = replace_drive_file(s.client, config, s.token, remote->file_id, name, local->bytes);
            if (!replaced) return unconfirmed(replaced.take_error());
            // The renamed file moves this book's claim from the old name to the new one, so
            // name_for in later books sees the new name as taken.
            names.released(remote->name, id);
            names.held(name, id);
            agreements.changed[id] = Agreement{content_hash(local->bytes), remote->file_id};
            return Unit{};
        }
        case SyncAction::upload: {
            // Only this book's own Drive file is written; without one, a new file is made.
            if (remote) {
                // Updating keeps the file's id and name, so names is left unchanged.
                auto updated = update_drive_file(s.client, config, s.token, remote->file_id, local->bytes);
                if (!updated) return unconfirmed(updated.take_error());
                agreements.changed[id] = Agreement{content_hash(local->bytes), remote->file_id};
                return Unit{};
            }
            auto created = create_drive_file(s.client, config, s.token, name, local->bytes);
            if (!created) return unconfirmed(created.take_error());
            // The name is held even when Google returned no id, so later books still avoid it.
            names.held(name, id);
            // A file Google did not name is recorded by the next sync, which finds the same bytes.
            if (!created->empty()) agreements.changed[id] = Agreement{content_hash(local->bytes), *created};
            return Unit{};
        }
        case SyncAction::download: {
            auto path = storage::book_file_path(library, id);
            if (!path) return path.take_error();
            // scanned is the local bytes read at the scan, or null when the book had no local
            // copy.
            auto written = write_download(*path, local ? &local->bytes : nullptr, remote->bytes);
            if (!written) return written.take_error();
            if (!*written) {
                // Saved on this device since the scan: both sides changed.
                auto now = read_local_book_at(*path, id);
                if (now) {
                    result.conflicts.push_back(conflict_of(id, *now, *remote));
                } else {
                    result.conflicts.push_back({id, local ? local->title : std::string("Untitled book")});
                }
                return Unit{};
            }
            agreements.changed[id] = Agreement{content_hash(remote->bytes), remote->file_id};
            // Marked only when no local copy existed, so apply_agreements removes this book's
            // agreements under every other account.
            if (!local) agreements.restored.insert(id);
            ++result.downloaded;
            return Unit{};
        }
        case SyncAction::record:
            // Like upload, this dereferences both copies, so both must exist.
            agreements.changed[id] = Agreement{local->hash.empty() ? content_hash(local->bytes) : local->hash,
                                               remote->file_id};
            return Unit{};
        case SyncAction::conflict:
            result.conflicts.push_back(conflict_of(id, *local, *remote));
            return Unit{};
    }
    // Reached only for a value outside the enumerators handled above.
    return Unit{};
}

}  // namespace zp::drive
