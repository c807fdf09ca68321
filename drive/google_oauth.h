#pragma once
// Google OAuth 2.0 for an installed application: the PKCE proof and state of
// one sign-in, the authorization address, the token requests and the texts
// for a rejected token request.
#include <string>

#include "drive/google_config.h"
#include "platform/answer.h"
#include "platform/form_encoding.h"
#include "platform/http_client.h"
#include "storage/env.h"

namespace zp::drive {

// Drive's application-data folder and the account's e-mail address.
inline constexpr char kGoogleScopes[] =
    "https://www.googleapis.com/auth/drive.appdata https://www.googleapis.com/auth/userinfo.email";

struct PkceAndState {
    std::string verifier;   // 64 random bytes, URL-safe base64 without padding (86 characters)
    std::string challenge;  // SHA-256 of the verifier's characters, the same encoding (43 characters)
    std::string state;      // 32 random bytes, the same encoding (43 characters)
};

std::string pkce_challenge(const std::string& verifier);
// Draws the verifier bytes, then the state bytes, from the secure random source.
PkceAndState new_pkce_and_state();

std::string authorization_url(const GoogleConfig& config, const std::string& redirect_uri,
                              const std::string& challenge, const std::string& state);

struct GoogleTokens {
    std::string access_token;
    std::optional<std::string> refresh_token;
};
// access_token required, refresh_token optional, other keys ignored; a key
// given twice or a missing access_token makes the body unreadable.
Result<GoogleTokens> parse_token_response(std::string_view body);

// "Google {op} failed ({error}, HTTP {status}): {details}", or without the
// error code when the body carries none.
std::string google_oauth_error_message(long status, std::string_view body, std::string_view op);

// One request to Google's token endpoint with the grant's pairs (the client's
// id and secret go first): the tokens of the answer, or a failure named by
// op ("Google {op} failed: " and the client's text, or the rejection's text).
Result<GoogleTokens> request_google_tokens(platform::HttpClient& client, const GoogleConfig& config,
                                           const platform::FormPairs& grant, std::string_view op);

// A fresh access token from the stored refresh token; one request with the
// caller's client, nothing cached. The stored token is never replaced.
Result<std::string> refresh_access_token(platform::HttpClient& client, const storage::Env& env,
                                         const GoogleConfig& config);

}  // namespace zp::drive
