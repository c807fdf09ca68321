/*
 * Keeps the Google Drive connection in two sealed files beside storage.json and answers the page's
 * connection commands from them. credential_path places every file, open_sealed_file reads and
 * opens one with the built-in sealing key, and write_sealed_file seals text before an atomic
 * write. The refresh token comes first: writing it removes the e-mail file, the e-mail look-up
 * asks Drive only when no stored address opens, and disconnecting revokes the token before
 * removing both files.
 */
#include "drive/connection_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "drive/google_oauth.h"
#include "platform/atomic_write.h"
#include "platform/form_encoding.h"
#include "platform/http_client.h"
#include "platform/os_error.h"
#include "platform/read_file.h"
#include "platform/strict_json.h"
#include "storage/envelope.h"
#include "storage/sealing_key.h"
#include "storage/storage_location.h"

namespace zp::drive {
namespace {

using platform::JsonField;
using platform::JsonFieldType;

// The about answer must be an object with a user object, and that user must carry an emailAddress
// string; each level is checked before any field is read.
constexpr std::array<JsonField, 1> kAboutFields = {{{"user", JsonFieldType::Object, true}}};
constexpr std::array<JsonField, 1> kUserFields = {{{"emailAddress", JsonFieldType::String, true}}};

constexpr char kDisconnected[] = "Google Drive disconnected.";
constexpr char kDisconnectedUnnotified[] =
    "Google Drive disconnected from VuvezUdodaz. Google could not be notified, so you may also revoke VuvezUdodaz "
    "in your Google Account permissions.";

// Joins the name to the directory that holds storage.json; an error resolving that path is passed
// on unchanged.
Result<std::filesystem::path> credential_path(const storage::Env& env, const char* name) {
    auto config_path = storage::storage_json_path(env);
    if (!config_path) return config_path.take_error();
    return config_path->parent_path() / name;
}

// The plaintext of a sealed credential file; nothing when it cannot be read or opened.
std::optional<std::string> open_sealed_file(const std::filesystem::path& path, bool& readable) {
    auto bytes = platform::read_whole_file(path);
    // readable separates two cases: false means the file could not be read at all, while true with
    // no value means it was read but the envelope did not parse or open.
    readable = bytes.ok();
    if (!bytes) return std::nullopt;
    auto envelope = storage::envelope_from_json(*bytes);
    if (!envelope) return std::nullopt;
    auto text = storage::open_envelope(*envelope, storage::built_in_sealing_key());
    if (!text) return std::nullopt;
    return std::move(*text);
}

Result<Unit> write_sealed_file(const storage::Env& env, const char* name, const std::string& text,
                               const char* seal_failure) {
    auto path = credential_path(env, name);
    if (!path) return path.take_error();
    auto bytes = storage::seal_envelope_to_json(text);
    // The caller's own text is returned, so the token and the e-mail each name what could not be
    // encrypted.
    if (!bytes) return fail(seal_failure);
    return platform::write_file_atomically(*path, *bytes);
}

std::optional<std::string> ask_drive_for_email(const storage::Env& env, const GoogleConfig& config) {
    // The per-request limit bounds a slow Google; every failure below, including a non-2xx status,
    // gives nothing rather than an error.
    auto client = platform::HttpClient::create({config.account_lookup_request_limit});
    if (!client) return std::nullopt;
    auto access_token = refresh_access_token(*client, env, config);
    if (!access_token) return std::nullopt;
    platform::HttpRequest request;
    request.url = config.about_endpoint() + "?" + platform::form_encode_pairs({{"fields", "user(emailAddress)"}});
    request.headers = {{"Authorization", "Bearer " + *access_token}};
    auto response = client->send(request);
    if (!response || response->status < 200 || response->status > 299) return std::nullopt;
    auto about = platform::read_json_record(response->body, "struct DriveAbout", kAboutFields);
    if (!about) return std::nullopt;
    // The user object is dumped back to text so the same strict reader can check it against
    // kUserFields.
    auto user = platform::read_json_record((*about)["user"].dump(), "struct DriveUser", kUserFields);
    if (!user) return std::nullopt;
    return (*user)["emailAddress"].get<std::string>();
}

}  // namespace

Result<std::string> read_refresh_token(const storage::Env& env) {
    auto path = credential_path(env, kTokenFileName);
    if (!path) return path.take_error();
    bool readable = false;
    auto token = open_sealed_file(*path, readable);
    // A file that cannot be read, such as one never written, means not connected; one that reads
    // but does not open is reported as unreadable.
    if (!readable) return fail(kNotConnectedText);
    if (!token) return fail("Google Drive connection data is unreadable");
    return std::move(*token);
}

Result<Unit> write_refresh_token(const storage::Env& env, const std::string& token) {
    // The stored address belongs to the token being replaced: it goes first,
    // so that it can never be taken for the new token's account.
    auto email_path = credential_path(env, kEmailFileName);
    if (!email_path) return email_path.take_error();
    // ENOENT is accepted because no stored address is the wanted outcome; any other failure stops
    // before the token is written, so the old address and the old token stay paired.
    if (::unlink(email_path->c_str()) != 0 && errno != ENOENT) {
        return fail("Could not remove the previous Google account email: " + platform::os_error_text(errno));
    }
    return write_sealed_file(env, kTokenFileName, token, "Could not encrypt the Google Drive connection");
}

Result<Unit> write_account_email(const storage::Env& env, const std::string& email) {
    return write_sealed_file(env, kEmailFileName, email, "Could not encrypt the Google account email");
}

std::optional<std::string> read_account_email(const storage::Env& env) {
    auto path = credential_path(env, kEmailFileName);
    if (!path) return std::nullopt;
    bool readable = false;
    return open_sealed_file(*path, readable);
}

Answer google_drive_connected(const storage::Env& env) { return Json(read_refresh_token(env).ok()); }

Answer google_drive_account_email(const storage::Env& env, const GoogleConfig& config) {
    if (auto stored = read_account_email(env)) return Json(*stored);
    auto email = ask_drive_for_email(env, config);
    if (!email || email->empty()) return Json(nullptr);
    (void)write_account_email(env, *email);
    return Json(*email);
}

Answer disconnect_google_drive(const storage::Env& env, const GoogleConfig& config) {
    // Starts true so that having no readable token gives the plain message: there was nothing to
    // revoke.
    bool notified = true;
    if (auto token = read_refresh_token(env)) {
        notified = false;
        if (auto client = platform::HttpClient::create()) {
            platform::HttpRequest request;
            request.method = "POST";
            request.url = config.revocation_endpoint();
            request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
            request.body = platform::form_encode_pairs({{"token", *token}});
            auto response = client->send(request);
            notified = response && response->status >= 200 && response->status <= 299;
        }
    }
    auto token_path = credential_path(env, kTokenFileName);
    if (!token_path) return token_path.take_error();
    struct stat info {};
    // A token file that is absent is no failure; only an existing one that cannot be unlinked
    // fails. The file goes whether or not revocation succeeded.
    if (::lstat(token_path->c_str(), &info) == 0 && ::unlink(token_path->c_str()) != 0) {
        return fail("Could not remove the Google Drive connection: " + platform::os_error_text(errno));
    }
    // Best effort: a failed unlink, or a path that cannot be resolved, is ignored.
    if (auto email_path = credential_path(env, kEmailFileName)) ::unlink(email_path->c_str());
    return Json(notified ? kDisconnected : kDisconnectedUnnotified);
}

}  // namespace zp::drive
