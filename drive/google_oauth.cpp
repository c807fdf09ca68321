/*
 * Builds the pieces of a Google OAuth sign-in: a PKCE verifier with its S256 challenge, a random
 * state, and the authorization address. It also sends token requests and turns rejections into
 * messages. request_google_tokens posts the client's id and secret together with a grant.
 * refresh_access_token uses it with the stored refresh token, and the sign-in uses it with the
 * browser's code. A 2xx body is parsed strictly into tokens, and any other status becomes a
 * message keyed on Google's error code.
 */
#include "drive/google_oauth.h"

#include <array>

#include "drive/connection_files.h"
#include "platform/base64.h"
#include "platform/form_encoding.h"
#include "platform/http_status.h"
#include "platform/secure_random.h"
#include "platform/sha256.h"
#include "platform/strict_json.h"
#include "platform/utf8.h"

namespace zp::drive {
namespace {

using platform::JsonField;
using platform::JsonFieldType;

// A missing refresh_token is allowed so the same record reads refresh answers; exchange_code
// checks for it where it is needed.
constexpr std::array<JsonField, 2> kTokenFields = {{
    {"access_token", JsonFieldType::String, true},
    {"refresh_token", JsonFieldType::String, false},
}};

// Both keys are optional, so an error body with neither still reads and keeps the kNoDetails text.
constexpr std::array<JsonField, 2> kErrorFields = {{
    {"error", JsonFieldType::String, false},
    {"error_description", JsonFieldType::String, false},
}};

constexpr char kNoDetails[] = "No additional details were returned by Google.";

}  // namespace

std::string pkce_challenge(const std::string& verifier) {
    // The challenge hashes the verifier's encoded characters, not the random bytes behind them.
    const auto digest = platform::sha256(std::span(reinterpret_cast<const std::uint8_t*>(verifier.data()), verifier.size()));
    return platform::base64url_encode_unpadded(digest);
}

PkceAndState new_pkce_and_state() {
    // 64 bytes encode to 86 characters, within PKCE's 43 to 128 character range for a verifier.
    std::array<std::uint8_t, 64> verifier_bytes{};
    std::array<std::uint8_t, 32> state_bytes{};
    platform::fill_secure_random(verifier_bytes);
    platform::fill_secure_random(state_bytes);
    PkceAndState p;
    p.verifier = platform::base64url_encode_unpadded(verifier_bytes);
    p.challenge = pkce_challenge(p.verifier);
    p.state = platform::base64url_encode_unpadded(state_bytes);
    return p;
}

std::string authorization_url(const GoogleConfig& config, const std::string& redirect_uri,
                              const std::string& challenge, const std::string& state) {
    // access_type=offline together with prompt=consent asks Google for a refresh token on every
    // sign-in, not only the first.
    return config.authorization_endpoint() + "?" +
           platform::form_encode_pairs({
               {"client_id", config.client_id},
               {"redirect_uri", redirect_uri},
               {"response_type", "code"},
               {"scope", kGoogleScopes},
               {"code_challenge", challenge},
               {"code_challenge_method", "S256"},
               {"access_type", "offline"},
               {"prompt", "consent"},
               {"state", state},
           });
}

Result<GoogleTokens> parse_token_response(std::string_view body) {
    auto record = platform::read_json_record(body, "struct GoogleTokenResponse", kTokenFields);
    // Bad JSON, a wrong type, a repeated key or a missing access_token all fail with the decode
    // text.
    if (!record) return fail(platform::http_decode_error(record.error()));
    GoogleTokens tokens;
    tokens.access_token = (*record)["access_token"].get<std::string>();
    if (record->contains("refresh_token")) tokens.refresh_token = (*record)["refresh_token"].get<std::string>();
    return tokens;
}

std::string google_oauth_error_message(long status, std::string_view body, std::string_view op) {
    // The body is made valid UTF-8 first. An unreadable or non-JSON body leaves no code and the
    // kNoDetails text.
    const std::string text = platform::lossy_utf8(body);
    std::optional<std::string> code;
    std::string details = kNoDetails;
    if (auto record = platform::read_json_record(text, "struct GoogleOAuthError", kErrorFields)) {
        if (record->contains("error")) code = (*record)["error"].get<std::string>();
        if (record->contains("error_description")) details = (*record)["error_description"].get<std::string>();
    }
    // An empty code compares unequal, so only known codes replace Google's description with
    // advice. invalid_request is replaced only when its description mentions the missing secret.
    // For example, {"error":"invalid_grant"} with op "sign-in" gives "Google sign-in failed
    // (invalid_grant, HTTP <status text>): The sign-in code expired...".
    if (code == "invalid_grant") {
        details = "The sign-in code expired or was already used. Please try signing in again.";
    } else if (code == "invalid_client") {
        details = "The configured Google OAuth client ID is invalid or has been deleted.";
    } else if (code == "invalid_request" && details.find("client_secret is missing") != std::string::npos) {
        details =
            "This client ID belongs to a confidential web app. Create a Google OAuth client of type Desktop app and "
            "replace GOOGLE_CLIENT_ID; do not add a client secret to this desktop app.";
    } else if (code == "unauthorized_client") {
        details =
            "This Google OAuth client is not permitted to use Google Drive backup. Enable the Drive API and the "
            "app-data scope for this client.";
    } else if (code == "redirect_uri_mismatch") {
        details = "The Google OAuth client must be configured as a Desktop app, or allow this app's loopback callback.";
    }
    const std::string status_text = platform::http_status_text(status);
    if (code) return "Google " + std::string(op) + " failed (" + *code + ", HTTP " + status_text + "): " + details;
    return "Google " + std::string(op) + " failed (HTTP " + status_text + "): " + details;
}

Result<std::string> refresh_access_token(platform::HttpClient& client, const storage::Env& env,
                                         const GoogleConfig& config) {
    // With no stored refresh token the call fails before any request is sent.
    auto refresh_token = read_refresh_token(env);
    if (!refresh_token) return refresh_token.take_error();
    auto tokens = request_google_tokens(client, config,
                                        {{"refresh_token", *refresh_token}, {"grant_type", "refresh_token"}},
                                        "token refresh");
    if (!tokens) return tokens.take_error();
    // Any refresh token in the answer is dropped.
    return std::move(tokens->access_token);
}

Result<GoogleTokens> request_google_tokens(platform::HttpClient& client, const GoogleConfig& config,
                                           const platform::FormPairs& grant, std::string_view op) {
    // The client's id and secret always lead, followed by the grant's pairs in their own order.
    platform::FormPairs pairs = {{"client_id", config.client_id}, {"client_secret", config.client_secret}};
    pairs.insert(pairs.end(), grant.begin(), grant.end());
    platform::HttpRequest request;
    request.method = "POST";
    request.url = config.token_endpoint();
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = platform::form_encode_pairs(pairs);
    auto response = client.send(request);
    // With no answer at all, the client's own text is kept; any status outside 2xx goes through
    // google_oauth_error_message instead.
    if (!response) return fail("Google " + std::string(op) + " failed: " + response.error());
    if (response->status < 200 || response->status > 299) {
        return fail(google_oauth_error_message(response->status, response->body, op));
    }
    return parse_token_response(response->body);
}

}  // namespace zp::drive
