#pragma once
// The Google Drive connection as it is kept on disk, beside storage.json: the
// sealed refresh token in google-drive-token.json and the sealed address of
// the signed-in account in google-drive-email.json. Both are written
// atomically with mode 0600 in the private application data directory.
#include <optional>
#include <string>

#include "drive/google_config.h"
#include "platform/answer.h"
#include "storage/env.h"

namespace zp::drive {

inline constexpr char kTokenFileName[] = "google-drive-token.json";
inline constexpr char kEmailFileName[] = "google-drive-email.json";
inline constexpr char kNotConnectedText[] = "Google Drive is not connected";

// The stored refresh token, or "Google Drive is not connected" (no readable
// file) or "Google Drive connection data is unreadable" (a file that does not
// open with the built-in key).
Result<std::string> read_refresh_token(const storage::Env& env);
// Removes the e-mail file first: the address of an earlier token never
// outlives it.
Result<Unit> write_refresh_token(const storage::Env& env, const std::string& token);
Result<Unit> write_account_email(const storage::Env& env, const std::string& email);
// The stored address; nothing when the file is missing or does not open.
std::optional<std::string> read_account_email(const storage::Env& env);

// True exactly when the refresh token can be read. No request is sent.
Answer google_drive_connected(const storage::Env& env);

// The stored address, else the account's address asked from Drive (then
// stored), else null. Never fails. The look-up is bounded
// (config.account_lookup_request_limit per request): a slow Google answers null.
Answer google_drive_account_email(const storage::Env& env, const GoogleConfig& config);

// Revokes the refresh token at Google, then removes the token file and the
// e-mail file. Answers the message for the page; fails only when the data
// directory cannot be resolved or the token file cannot be removed.
Answer disconnect_google_drive(const storage::Env& env, const GoogleConfig& config);

}  // namespace zp::drive
