#include "drive/sync.h"

#include <algorithm>
#include <future>
#include <map>
#include <optional>
#include <set>

#include "drive/book_file_facts.h"
#include "drive/connection_files.h"
#include "drive/drive_files.h"
#include "drive/google_oauth.h"
#include "drive/sync_state.h"
#include "drive/sync_steps.h"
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

bool is_library_book_entry(const std::string& file_name) {
    if (file_name == storage::kLegacyLibraryFileName) return false;  // the whole old library, not a book
    if (file_name.size() < 5 || file_name.size() > 132 || !file_name.ends_with(".zpb")) return false;
    return storage::is_valid_book_id(std::string_view(file_name).substr(0, file_name.size() - 4));
}

}  // namespace

Json sync_result_json(const SyncResult& result) {
    Json conflicts = Json::array();
    for (const auto& c : result.conflicts) {
        Json entry = Json::object();
        entry["book_id"] = c.book_id;
        entry["title"] = c.title;
        for (const auto& [key, side] : {std::pair{"local", &c.local}, std::pair{"remote", &c.remote}}) {
            entry[key] = Json{{"modified_at", side->modified_at}, {"size", side->size}, {"hash", side->hash}};
        }
        conflicts.push_back(std::move(entry));
    }
    Json answer = Json::object();
    answer["downloaded"] = result.downloaded;
    answer["conflicts"] = std::move(conflicts);
    if (!result.skipped.empty()) {
        Json files = Json::array();
        for (const auto& s : result.skipped) files.push_back(s.file_name);
        answer["skipped"] = std::move(files);
        answer["message"] = skipped_books_message(result.skipped);
    }
    return answer;
}

std::string skipped_books_message(const std::vector<SkippedBook>& skipped) {
    std::string text = skipped.size() == 1 ? "One book was not synced: " : std::to_string(skipped.size()) + " books were not synced: ";
    for (size_t i = 0; i < skipped.size(); ++i) {
        text += (i ? "; " : "") + skipped[i].file_name + " (" + skipped[i].reason + ")";
    }
    return text + ".";
}

SyncAction decide_sync_action(const std::optional<std::string>& local, const std::optional<std::string>& remote,
                              const std::string& remote_name, const std::optional<std::string>& agreed,
                              const std::string& name, const std::optional<std::string>& unconfirmed) {
    return decide_sync_action(local ? &*local : nullptr, remote ? &*remote : nullptr, remote_name,
                              agreed ? &*agreed : nullptr, name, unconfirmed ? &*unconfirmed : nullptr);
}

SyncAction decide_sync_action(const std::string* local, const std::string* remote, const std::string& remote_name,
                              const std::string* agreed, const std::string& name, const std::string* unconfirmed) {
    if (local && !remote) return SyncAction::upload;
    if (!local && remote) return SyncAction::download;
    if (local == remote || *local == *remote)
        return remote_name == name ? SyncAction::record : SyncAction::replace_and_upload;
    const std::string remote_hash = content_hash(*remote);
    // Drive holds what this device sent last (confirmed or not): only this side changed.
    const bool drive_unchanged = (agreed && *agreed == remote_hash) || (unconfirmed && *unconfirmed == remote_hash);
    if (drive_unchanged) return remote_name == name ? SyncAction::upload : SyncAction::replace_and_upload;
    if (agreed && *agreed == content_hash(*local)) return SyncAction::download;
    return SyncAction::conflict;
}

namespace {

constexpr char kClaimsAnotherBook[] = "it holds the data of another book";
constexpr char kClaimedTwice[] = "another file in the library holds the same book";

// The local books of the library folder, each named by its file, as loading
// names them; and the files left out, whose books no sync may touch.
struct LocalScan {
    std::map<std::string, LocalCopy> books;   // by the file's book id
    std::set<std::string> held;               // ids of files left out
    std::vector<SkippedBook> skipped;
};

// The local scan: every book file of the library folder with its metadata
// and content hash, read on a few threads; the metadata and hash of a file
// seen unchanged before are not worked out again. A file that cannot be read
// or opened is left out and reported; so is a file whose sealed data names
// another book, and the book file it claims to be. Only a failure to list the
// folder ends the scan.
Result<LocalScan> scan_library(const std::filesystem::path& library) {
    struct Entry {
        std::string file_name;
        std::string id;  // from the file's name
        std::optional<Result<platform::StampedBytes>> read;
        std::optional<Result<BookFileFacts>> facts;  // when read
    };
    std::vector<Entry> files;
    std::error_code error;
    std::filesystem::directory_iterator entries(library, error);
    if (error) return fail(platform::os_error_text(error));
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        if (error) break;
        const std::string file_name = entries->path().filename().native();
        if (!is_library_book_entry(file_name)) continue;
        files.push_back(Entry{file_name, file_name.substr(0, file_name.size() - 4), std::nullopt, std::nullopt});
    }
    if (error) return fail(platform::os_error_text(error));

    // Each file is read, and its facts recalled or learnt, on one of a few threads.
    const auto look_at = [&library](Entry& f) {
        const std::filesystem::path path = library / f.file_name;
        f.read = platform::read_stamped_file(path, platform::Links::follow);
        if (!*f.read) return;
        auto facts = remembered_book_file(path, **f.read);
        f.facts = facts ? Result<BookFileFacts>(std::move(*facts)) : learn_book_file(path, **f.read);
    };
    const size_t workers = std::min<size_t>(4, std::max<size_t>(1, files.size() / 16));
    const auto share = [&files, &look_at, workers](size_t first) {
        for (size_t i = first; i < files.size(); i += workers) look_at(files[i]);
    };
    std::vector<std::future<void>> work;
    for (size_t w = 1; w < workers; ++w) work.push_back(std::async(std::launch::async, share, w));
    share(0);
    for (auto& w : work) w.get();

    // Which files claim each book id from inside their sealed data.
    std::map<std::string, unsigned> claims;
    for (const auto& f : files)
        if (f.facts && *f.facts) ++claims[(*f.facts)->metadata.id];

    LocalScan scan;
    auto skip = [&](const Entry& f, std::string reason) {
        scan.held.insert(f.id);
        scan.skipped.push_back({f.file_name, std::move(reason)});
    };
    for (auto& f : files) {
        if (!*f.read) {
            skip(f, f.read->error());
        } else if (!*f.facts) {
            skip(f, f.facts->error());
        } else if ((*f.facts)->metadata.id != f.id) {
            skip(f, kClaimsAnotherBook);
        } else if (claims[f.id] > 1) {
            skip(f, kClaimedTwice);
        } else {
            BookFileFacts& facts = **f.facts;
            scan.books[f.id] = LocalCopy{std::move(facts.metadata.title), std::move((*f.read)->bytes),
                                         std::move(facts.hash), facts.metadata.modified_at};
        }
    }
    std::sort(scan.skipped.begin(), scan.skipped.end(),
              [](const SkippedBook& x, const SkippedBook& y) { return x.file_name < y.file_name; });
    return scan;
}

}  // namespace

Result<SyncResult> sync_library_with_drive(const storage::Env& env, const GoogleConfig& config) {
    auto turn = take_drive_job_turn(config);
    if (!turn) return turn.take_error();
    auto prepared = storage::prepare_storage(env);
    if (!prepared) return prepared.take_error();
    const std::filesystem::path library = storage::library_folder(env);
    // The local scan runs while Google is asked for the token, the listing
    // and the Drive copies. Failures keep their order: the session's and the
    // listing's, then the local scan's, then per Drive file its download,
    // then its metadata.
    auto local_scan = std::async(std::launch::async, [&] { return scan_library(library); });
    auto session = open_session(env, config);
    if (!session) return session.take_error();
    auto listed = list_drive_files(session->client, config, session->token);
    if (!listed) return listed.take_error();

    std::vector<std::string> downloads;
    std::optional<Error> download_failure;
    for (const auto& file : *listed) {
        auto bytes = download_drive_file(session->client, config, session->token, file.id);
        if (!bytes) {
            download_failure = bytes.take_error();
            break;
        }
        downloads.push_back(std::move(*bytes));
    }
    auto scanned = local_scan.get();
    if (!scanned) return scanned.take_error();
    std::map<std::string, LocalCopy>& locals = scanned->books;

    // Unchanged books have the same bytes on both sides: their metadata is
    // read once, in the local scan.
    std::map<std::string_view, const storage::BookMetadata> known;
    for (const auto& [id, local] : locals)
        known.emplace(local.bytes, storage::BookMetadata{id, local.title, local.modified_at});
    std::map<std::string, RemoteCopy> remotes;
    DriveNames names;
    SyncResult result;
    for (size_t i = 0; i < downloads.size(); ++i) {
        const DriveFile& file = (*listed)[i];
        auto seen = known.find(downloads[i]);
        const Result<storage::BookMetadata> metadata =
            seen != known.end() ? Result<storage::BookMetadata>(seen->second) : storage::read_book_metadata(downloads[i]);
        if (!metadata) {
            // A Drive file that cannot be opened is left alone, and named.
            names.held(file.name, {});
            result.skipped.push_back({file.name + " in Google Drive", metadata.error()});
            continue;
        }
        names.held(file.name, metadata->id);
        if (remotes.contains(metadata->id)) {
            return fail("Google Drive contains duplicate copies of the same book. Remove the duplicate before syncing.");
        }
        remotes[metadata->id] =
            RemoteCopy{file.name, file.id, std::move(downloads[i]), metadata->modified_at, seen != known.end()};
    }
    if (download_failure) return std::move(*download_failure);

    const GoogleDriveSyncState state = load_sync_state(env);
    const Known known_here = known_of(state, session->account);
    std::vector<std::string> ids;
    for (const auto& [id, _] : locals) ids.push_back(id);
    for (const auto& [id, _] : remotes)
        if (!locals.contains(id)) ids.push_back(id);
    std::sort(ids.begin(), ids.end());

    for (auto& skipped : scanned->skipped) result.skipped.push_back(std::move(skipped));
    Agreements agreements;
    for (const auto& id : ids) {
        // A book whose local file was left out is neither sent nor written over.
        if (state.excluded_books.contains(id) || scanned->held.contains(id)) continue;
        auto l = locals.find(id);
        auto r = remotes.find(id);
        const LocalCopy* local = l == locals.end() ? nullptr : &l->second;
        const RemoteCopy* remote = r == remotes.end() ? nullptr : &r->second;
        const std::string name = local ? names.name_for(local->title, id) : std::string();
        const SyncAction action = decide_for(id, local, remote, name, known_here);
        auto applied = apply(action, id, local, remote, name, library, *session, config, result, agreements, names);
        if (!applied) {
            // The books done before the failure are recorded all the same: a
            // download left unrecorded would later read as an edit made here.
            (void)save_agreements(env, session->account, agreements);
            return applied.take_error();
        }
    }
    auto saved = save_agreements(env, session->account, agreements);
    if (!saved) return saved.take_error();
    return result;
}

Result<SyncResult> sync_book_with_drive(const storage::Env& env, const GoogleConfig& config, const std::string& book_id) {
    if (!storage::is_valid_book_id(book_id)) return fail("Invalid book id");
    auto turn = take_drive_job_turn(config);
    if (!turn) return turn.take_error();
    auto read = read_local_book(env, book_id);
    if (!read) return read.take_error();
    const LocalCopy local = std::move(*read);
    const std::filesystem::path library = storage::library_folder(env);
    const GoogleDriveSyncState state = load_sync_state(env);
    if (state.excluded_books.contains(book_id)) return fail("Add this book to Google Drive before syncing it.");

    auto session = open_session(env, config);
    if (!session) return session.take_error();
    auto listed = list_drive_files(session->client, config, session->token);
    if (!listed) return listed.take_error();
    auto found = find_book_copy_on_drive(*listed, *session, config, book_id);
    if (!found) return found.take_error();
    std::optional<RemoteCopy>& remote = found->remote;

    const std::string name = found->names.name_for(local.title, book_id);
    const RemoteCopy* r = remote ? &*remote : nullptr;
    const SyncAction action = decide_for(book_id, &local, r, name, known_of(state, session->account));
    SyncResult result;
    Agreements agreements;
    auto applied = apply(action, book_id, &local, r, name, library, *session, config, result, agreements, found->names);
    if (!applied) return applied.take_error();
    auto saved = save_agreements(env, session->account, agreements);
    if (!saved) return saved.take_error();
    return result;
}

}  // namespace zp::drive
