#include "drive/sync_state.h"

#include <array>

#include "platform/atomic_write.h"
#include "platform/read_file.h"
#include "platform/strict_json.h"
#include "storage/storage_location.h"

namespace zp::drive {
namespace {

using platform::JsonField;
using platform::JsonFieldType;

constexpr std::array<JsonField, 4> kFields = {{
    {"files", JsonFieldType::Object, true},
    {"excluded_books", JsonFieldType::Array, false},
    {"auto_sync", JsonFieldType::Boolean, false},
    {"account", JsonFieldType::String, false},
}};

std::mutex state_lock;

}  // namespace

std::string sync_state_to_json(const GoogleDriveSyncState& state) {
    // Built as text so the keys keep their order.
    Json files = Json::object();
    for (const auto& [id, hash] : state.files) files[id] = hash;
    Json excluded = Json::array();
    for (const auto& id : state.excluded_books) excluded.push_back(id);
    auto dump = [](const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); };
    return "{\"files\":" + dump(files) + ",\"excluded_books\":" + dump(excluded) +
           ",\"auto_sync\":" + (state.auto_sync ? "true" : "false") +
           (state.account ? ",\"account\":" + dump(Json(*state.account)) : std::string()) + "}";
}

Result<GoogleDriveSyncState> sync_state_from_json(std::string_view text) {
    auto record = platform::read_json_record(text, "struct GoogleDriveSyncState", kFields);
    if (!record) return record.take_error();
    GoogleDriveSyncState state;
    for (const auto& [id, hash] : (*record)["files"].items()) {
        if (!hash.is_string()) return fail("invalid type in files, expected a string");
        state.files[id] = hash.get<std::string>();
    }
    if (record->contains("excluded_books")) {
        for (const auto& id : (*record)["excluded_books"]) {
            if (!id.is_string()) return fail("invalid type in excluded_books, expected a string");
            state.excluded_books.insert(id.get<std::string>());
        }
    }
    if (record->contains("auto_sync")) state.auto_sync = (*record)["auto_sync"].get<bool>();
    if (record->contains("account")) state.account = (*record)["account"].get<std::string>();
    return state;
}

GoogleDriveSyncState load_sync_state(const storage::Env& env) {
    auto config_path = storage::storage_json_path(env);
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

std::map<std::string, std::string> agreed_hashes(const GoogleDriveSyncState& state, const std::string& account) {
    if (state.account && *state.account != account) return {};
    return state.files;
}

Result<Unit> update_sync_state(const storage::Env& env, const std::function<void(GoogleDriveSyncState&)>& change) {
    std::lock_guard lock(state_lock);
    auto config_path = storage::storage_json_path(env);
    if (!config_path) return config_path.take_error();
    const auto path = config_path->parent_path() / kSyncStateFileName;
    auto stored = platform::read_whole_file(path);
    GoogleDriveSyncState state;
    if (stored) {
        if (auto read = sync_state_from_json(*stored)) state = std::move(*read);
    }
    change(state);
    // A state that stays as it was stored is not written again.
    std::string text = sync_state_to_json(state);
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
    auto saved = update_sync_state(env, [enabled](GoogleDriveSyncState& state) { state.auto_sync = enabled; });
    if (!saved) return saved.take_error();
    return Json(nullptr);
}

}  // namespace zp::drive
