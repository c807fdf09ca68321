/*
 * Keeps this device's Drive sync state in a JSON file beside storage.json and converts it between
 * GoogleDriveSyncState and text. Reading checks the text against a fixed field table, then checks
 * each field's contents; writing builds the text by hand so the keys keep a fixed order.
 * load_sync_state falls back to the default state on any failure. update_sync_state rereads the
 * file, applies a change and writes it back under a process-wide mutex. Each account's agreements
 * are stored under account_key of its address, and an older file's bare hashes or plain address
 * are converted when read.
 */
#include "drive/sync_state.h"

#include <array>

#include "platform/atomic_write.h"
#include "platform/base64.h"
#include "platform/read_file.h"
#include "platform/sha256.h"
#include "platform/strict_json.h"
#include "storage/sealing_key.h"
#include "storage/storage_location.h"

namespace zp::drive {
namespace {

using platform::JsonField;
using platform::JsonFieldType;

// The field table given to read_json_record: as the header states, files must be present and the
// others may be left out.
constexpr std::array<JsonField, 6> kFields = {{
    {"files", JsonFieldType::Object, true},
    {"excluded_books", JsonFieldType::Array, false},
    {"auto_sync", JsonFieldType::Boolean, false},
    {"accounts", JsonFieldType::Object, false},
    {"account", JsonFieldType::String, false},  // an older file's: the address in the clear
    {"unconfirmed", JsonFieldType::Object, false},
}};

// Taken only by update_sync_state; load_sync_state and save_sync_state read and write without it.
std::mutex state_lock;

Json agreements_json(const BookAgreements& agreements) {
    // Example: book b1 with hash h and no file id gives {"b1":"h"}; with file id f it gives
    // {"b1":["h","f"]}.
    Json out = Json::object();
    // An agreement that names no Drive file keeps the older form, a bare hash.
    for (const auto& [id, a] : agreements) out[id] = a.file_id.empty() ? Json(a.hash) : Json::array({a.hash, a.file_id});
    return out;
}

// A bare hash (an older file's) or [hash, Drive file id].
Result<BookAgreements> agreements_from_json(const Json& object) {
    BookAgreements out;
    // Any entry that is neither a string nor an array of two strings fails the whole read, and
    // load_sync_state then returns the default state.
    for (const auto& [id, value] : object.items()) {
        if (value.is_string()) {
            out[id] = Agreement{value.get<std::string>(), {}};
        } else if (value.is_array() && value.size() == 2 && value[0].is_string() && value[1].is_string()) {
            out[id] = Agreement{value[0].get<std::string>(), value[1].get<std::string>()};
        } else {
            return fail("invalid type in files, expected a string");
        }
    }
    return out;
}

}  // namespace

// The key is fixed for the build, so the same address always maps to the same entry; addresses are
// compared byte for byte, so a change of letter case gives a different key.
std::string account_key(const std::string& email) {
    const auto& key = storage::built_in_sealing_key();
    const auto digest = platform::hmac_sha256(
        key, std::span(reinterpret_cast<const std::uint8_t*>(email.data()), email.size()));
    return platform::base64_encode(digest);
}

BookAgreements agreements_of(const GoogleDriveSyncState& state, const std::string& account) {
    // An account that has an entry, even an empty one, gets that entry; only an account with no
    // entry inherits the unowned files.
    auto own = state.accounts.find(account_key(account));
    return own != state.accounts.end() ? own->second : state.files;
}

std::map<std::string, std::string> unconfirmed_of(const GoogleDriveSyncState& state, const std::string& account) {
    auto own = state.unconfirmed.find(account_key(account));
    // A copy is returned, so changing it leaves the state as it was.
    return own != state.unconfirmed.end() ? own->second : std::map<std::string, std::string>();
}

std::string sync_state_to_json(const GoogleDriveSyncState& state) {
    // Built as text so the keys keep their order.
    Json excluded = Json::array();
    for (const auto& id : state.excluded_books) excluded.push_back(id);
    Json accounts = Json::object();
    for (const auto& [key, agreements] : state.accounts) accounts[key] = agreements_json(agreements);
    // With error_handler_t::replace, invalid UTF-8 in ids or hashes is replaced rather than making
    // dump throw.
    auto dump = [](const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); };
    Json unconfirmed = Json::object();
    for (const auto& [key, books] : state.unconfirmed)
        if (!books.empty()) unconfirmed[key] = books;
    return "{\"files\":" + dump(agreements_json(state.files)) + ",\"excluded_books\":" + dump(excluded) +
           ",\"auto_sync\":" + (state.auto_sync ? "true" : "false") +
           (state.accounts.empty() ? std::string() : ",\"accounts\":" + dump(accounts)) +
           (unconfirmed.empty() ? std::string() : ",\"unconfirmed\":" + dump(unconfirmed)) + "}";
}

Result<GoogleDriveSyncState> sync_state_from_json(std::string_view text) {
    auto record = platform::read_json_record(text, "struct GoogleDriveSyncState", kFields);
    if (!record) return record.take_error();
    GoogleDriveSyncState state;
    auto files = agreements_from_json((*record)["files"]);
    if (!files) return files.take_error();
    state.files = std::move(*files);
    if (record->contains("excluded_books")) {
        for (const auto& id : (*record)["excluded_books"]) {
            if (!id.is_string()) return fail("invalid type in excluded_books, expected a string");
            state.excluded_books.insert(id.get<std::string>());
        }
    }
    // get<bool> cannot throw here, because the field table already required a Boolean.
    if (record->contains("auto_sync")) state.auto_sync = (*record)["auto_sync"].get<bool>();
    if (record->contains("accounts")) {
        for (const auto& [key, object] : (*record)["accounts"].items()) {
            if (!object.is_object()) return fail("invalid type in accounts, expected a map");
            auto agreements = agreements_from_json(object);
            if (!agreements) return agreements.take_error();
            state.accounts[key] = std::move(*agreements);
        }
    }
    if (record->contains("unconfirmed")) {
        for (const auto& [key, books] : (*record)["unconfirmed"].items()) {
            if (!books.is_object()) return fail("invalid type in unconfirmed, expected a map");
            for (const auto& [id, hash] : books.items()) {
                if (!hash.is_string()) return fail("invalid type in unconfirmed, expected a string");
                state.unconfirmed[key][id] = hash.get<std::string>();
            }
        }
    }
    if (record->contains("account")) {
        // An older file named the account of its files by its address: the
        // agreements become that account's, and the address is not written again.
        auto& own = state.accounts[account_key((*record)["account"].get<std::string>())];
        // If the account already has agreements, they are kept and the unowned files are
        // discarded, not merged.
        if (own.empty()) own = std::move(state.files);
        state.files.clear();
    }
    return state;
}

GoogleDriveSyncState load_sync_state(const storage::Env& env) {
    auto config_path = storage::storage_json_path(env);
    // Three failures lead to the default state: no storage path, a file that cannot be read, or
    // text that does not parse.
    if (!config_path) return {};
    auto bytes = platform::read_whole_file(config_path->parent_path() / kSyncStateFileName);
    if (!bytes) return {};
    auto state = sync_state_from_json(*bytes);
    if (!state) return {};
    return std::move(*state);
}

Result<Unit> save_sync_state(const storage::Env& env, const GoogleDriveSyncState& state) {
    auto config_path = storage::storage_json_path(env);
    if (!config_path) return config_path.take_error();
    return platform::write_file_atomically(config_path->parent_path() / kSyncStateFileName,
                                           sync_state_to_json(state));
}

Result<Unit> update_sync_state(const storage::Env& env, const std::function<void(GoogleDriveSyncState&)>& change) {
    std::lock_guard lock(state_lock);
    auto config_path = storage::storage_json_path(env);
    if (!config_path) return config_path.take_error();
    const auto path = config_path->parent_path() / kSyncStateFileName;
    auto stored = platform::read_whole_file(path);
    GoogleDriveSyncState state;
    if (stored) {
        // Stored text that does not parse is treated as the default state, and the changed default
        // is then written over it.
        if (auto read = sync_state_from_json(*stored)) state = std::move(*read);
    }
    change(state);
    // A state that stays as it was stored is not written again.
    std::string text = sync_state_to_json(state);
    // The comparison is with the raw stored text, so a file with different spacing or key order is
    // rewritten in this form even when nothing changed.
    if (stored && *stored == text) return Unit{};
    return platform::write_file_atomically(path, text);
}

Answer google_drive_excluded_books(const storage::Env& env) {
    Json ids = Json::array();
    for (const auto& id : load_sync_state(env).excluded_books) ids.push_back(id);
    return ids;
}

Answer google_drive_auto_sync_enabled(const storage::Env& env) { return Json(load_sync_state(env).auto_sync); }

Answer set_google_drive_auto_sync(const storage::Env& env, bool enabled) {
    // Goes through update_sync_state so that a change made at the same moment is not lost.
    auto saved = update_sync_state(env, [enabled](GoogleDriveSyncState& state) { state.auto_sync = enabled; });
    if (!saved) return saved.take_error();
    return Json(nullptr);
}

}  // namespace zp::drive
