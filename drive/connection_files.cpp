#include "drive/connection_files.h"

#include "platform/read_file.h"
#include "storage/envelope.h"
#include "storage/sealing_key.h"
#include "storage/storage_location.h"

namespace zp::drive {

Result<std::string> read_refresh_token(const storage::Env& env) {
    auto config_path = storage::storage_json_path(env);
    if (!config_path) return config_path.take_error();
    auto bytes = platform::read_whole_file(config_path->parent_path() / kTokenFileName);
    if (!bytes) return fail(kNotConnectedText);
    auto envelope = storage::envelope_from_json(*bytes);
    if (!envelope) return fail("Google Drive connection data is unreadable");
    auto token = storage::open_envelope(*envelope, storage::built_in_sealing_key());
    if (!token) return fail("Google Drive connection data is unreadable");
    return token;
}

Answer google_drive_connected(const storage::Env& env) { return Json(read_refresh_token(env).ok()); }

}  // namespace zp::drive
