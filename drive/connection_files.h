#pragma once
// The Google Drive connection as it is kept on disk: the sealed refresh token
// in google-drive-token.json beside storage.json.
#include <string>

#include "platform/answer.h"
#include "storage/env.h"

namespace zp::drive {

inline constexpr char kTokenFileName[] = "google-drive-token.json";
inline constexpr char kNotConnectedText[] = "Google Drive is not connected";

// The stored refresh token, or "Google Drive is not connected" (no readable
// file) or "Google Drive connection data is unreadable" (a file that does not
// open with the built-in key).
Result<std::string> read_refresh_token(const storage::Env& env);

// True exactly when the refresh token can be read. No request is sent.
Answer google_drive_connected(const storage::Env& env);

}  // namespace zp::drive
