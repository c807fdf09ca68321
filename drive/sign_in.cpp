/*
 * Runs one interactive Google Drive sign-in from start to finish. It checks the client is
 * configured, binds a loopback listener, opens the browser at the authorization address and waits
 * for the redirect. It then exchanges the code, stores the refresh token and stores the account's
 * e-mail. Two process-wide flags govern it: sign_in_running allows one sign-in at a time, and
 * stopping, set by stop_sign_ins, ends the wait for the browser. The browser is shown success as
 * soon as the refresh token is stored, before the e-mail look-up.
 */
#include "drive/sign_in.h"

#include <array>
#include <atomic>

#include "drive/connection_files.h"
#include "drive/google_oauth.h"
#include "drive/oauth_callback.h"
#include "platform/form_encoding.h"
#include "platform/http_client.h"
#include "platform/strict_json.h"

namespace zp::drive {
namespace {

// Claimed by exchange in sign_in_google_drive and released by RunningFlag's destructor on every
// return after that.
std::atomic<bool> sign_in_running{false};
// Stays set once stop_sign_ins is called, so every later wait ends at its first check.
std::atomic<bool> stopping{false};

using platform::JsonField;
using platform::JsonFieldType;
constexpr std::array<JsonField, 1> kUserInfoFields = {{{"email", JsonFieldType::String, true}}};

constexpr char kExchangeFailedPage[] =
    "Google did not complete the sign-in. Return to the app to see why, then try again.";

struct RunningFlag {
    ~RunningFlag() { sign_in_running = false; }
};

// The code exchange and the token file; the browser is told the outcome.
Result<std::string> exchange_code(platform::HttpClient& client, const storage::Env& env, const GoogleConfig& config,
                                  const std::string& code, const std::string& verifier,
                                  const std::string& redirect_uri) {
    auto tokens = request_google_tokens(
        client, config,
        {{"code", code}, {"code_verifier", verifier}, {"redirect_uri", redirect_uri}, {"grant_type", "authorization_code"}},
        "sign-in");
    if (!tokens) return tokens.take_error();
    // refresh_access_token needs a stored refresh token, so a sign-in that lacks one fails even
    // with a valid access token.
    if (!tokens->refresh_token) return fail("Google did not return a refresh token");
    auto stored = write_refresh_token(env, *tokens->refresh_token);
    if (!stored) return stored.take_error();
    return std::move(tokens->access_token);
}

Result<std::string> account_email(platform::HttpClient& client, const GoogleConfig& config,
                                  const std::string& access_token) {
    platform::HttpRequest request;
    request.url = config.userinfo_endpoint();
    request.headers = {{"Authorization", "Bearer " + access_token}};
    auto response = client.send(request);
    if (!response) return fail("Could not identify the signed-in Google account: " + response.error());
    // A non-2xx status fails with a fixed text, and its body is not read.
    if (response->status < 200 || response->status > 299) return fail("Could not identify the signed-in Google account");
    auto info = platform::read_json_record(response->body, "struct GoogleUserInfo", kUserInfoFields);
    if (!info) return fail(platform::http_decode_error(info.error()));
    return (*info)["email"].get<std::string>();
}

}  // namespace

void stop_sign_ins() { stopping = true; }

Answer sign_in_google_drive(const storage::Env& env, const GoogleConfig& config, platform::BrowserOpener* browser) {
    // Google would refuse the placeholder client: say so at once, open nothing.
    if (!google_sign_in_configured(config)) return fail(kSignInNotConfiguredText);
    // exchange answers the previous value: a second concurrent call sees true and fails without
    // touching the running sign-in.
    if (sign_in_running.exchange(true)) {
        return fail("A Google sign-in is already waiting in the browser. Finish it there, or wait until it times out.");
    }
    RunningFlag running;

    auto listener = platform::LoopbackListener::bind();
    if (!listener) return listener.take_error();
    // Uses the port the listener actually bound; the same address is repeated in the code
    // exchange, where it must match.
    const std::string redirect_uri = "http://127.0.0.1:" + std::to_string(listener->port());
    const PkceAndState pkce = new_pkce_and_state();
    const std::string url = authorization_url(config, redirect_uri, pkce.challenge, pkce.state);

    if (!browser) return fail("Could not open the system browser: no browser is available");
    if (auto opened = browser->open(url); !opened) return opened.take_error();
    // The time limit counts from the moment the browser was opened.
    const auto deadline = std::chrono::steady_clock::now() + config.sign_in_time_limit;

    auto callback = wait_for_oauth_callback(*listener, pkce.state, deadline, &stopping);
    if (!callback) return callback.take_error();

    auto client = platform::HttpClient::create();
    if (!client) {
        // From here the browser's connection is held open, so each failure answers it before
        // returning.
        answer_browser(callback->browser, callback_failure_answer(kExchangeFailedPage));
        return fail("Google sign-in failed: " + client.error());
    }
    auto access_token = exchange_code(*client, env, config, callback->code, pkce.verifier, redirect_uri);
    if (!access_token) {
        answer_browser(callback->browser, callback_failure_answer(kExchangeFailedPage));
        return access_token.take_error();
    }
    // The refresh token is stored: the program is connected from here on.
    answer_browser(callback->browser, callback_success_answer());

    // A failed e-mail look-up fails the call, although the refresh token is already stored and the
    // browser has shown success.
    auto email = account_email(*client, config, *access_token);
    if (!email) return email.take_error();
    auto stored = write_account_email(env, *email);
    if (!stored) return stored.take_error();
    return Json(true);
}

}  // namespace zp::drive
