#pragma once
// The Google OAuth client and Google's addresses. The program uses the build
// settings; tests point every address at a fake server.
#include <chrono>
#include <string>

namespace zp::drive {

struct GoogleConfig {
    std::string client_id;
    std::string client_secret;
    std::string auth_url;   // the authorization page's origin
    std::string oauth_url;  // token and revocation endpoints
    std::string api_url;    // user information and the Drive API
    std::chrono::milliseconds sign_in_time_limit{180'000};
    // The bound of each request of a Drive job, from sending to the end of the answer.
    std::chrono::milliseconds request_time_limit{30'000};
    // The bound of each of the two requests of the account look-up (token,
    // then the address), so that a slow Google keeps no panel waiting long.
    std::chrono::milliseconds account_lookup_request_limit{5'000};
    // How long a Drive job waits for the one before it to end before it
    // gives up with a message.
    std::chrono::milliseconds job_wait_limit{60'000};

    std::string authorization_endpoint() const { return auth_url + "/o/oauth2/v2/auth"; }
    std::string token_endpoint() const { return oauth_url + "/token"; }
    std::string revocation_endpoint() const { return oauth_url + "/revoke"; }
    std::string userinfo_endpoint() const { return api_url + "/oauth2/v2/userinfo"; }
    std::string about_endpoint() const { return api_url + "/drive/v3/about"; }
};

// The build's own settings.
const GoogleConfig& built_in_google_config();

inline constexpr char kSignInNotConfiguredText[] = "Google sign-in is not configured in this build.";

// False for the placeholder OAuth client a build gets by default (a project
// number and client of zeros, or the secret of zeros): Google refuses every
// sign-in with it, so none is started.
bool google_sign_in_configured(const GoogleConfig& config);

}  // namespace zp::drive
