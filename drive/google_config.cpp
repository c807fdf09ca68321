/*
 * Supplies the build's Google settings, built once, and tells whether their OAuth client is usable
 * by rejecting an empty client id and the all-zero placeholder id or secret.
 */
#include "drive/google_config.h"

#include <string_view>

#include "google_settings_value.h"

namespace zp::drive {

const GoogleConfig& built_in_google_config() {
    static const GoogleConfig config{generated::kClientId, generated::kClientSecret, generated::kAuthUrl,
                                     generated::kOAuthUrl, generated::kApiUrl};
    return config;
}

bool google_sign_in_configured(const GoogleConfig& config) {
    // True only for non-empty text made wholly of '0'. An id like "00-000.x" splits at its first
    // dash and first dot into two runs of zeros, so it counts as a placeholder.
    auto zeros = [](std::string_view text) { return !text.empty() && text.find_first_not_of('0') == std::string_view::npos; };
    const std::string_view id = config.client_id;
    const size_t dash = id.find('-'), dot = id.find('.');
    const bool placeholder_id =
        dash != std::string_view::npos && dot != std::string_view::npos && dash < dot &&
        zeros(id.substr(0, dash)) && zeros(id.substr(dash + 1, dot - dash - 1));
    const std::string_view secret = config.client_secret;
    const bool placeholder_secret = secret.starts_with("GOCSPX-") && zeros(secret.substr(7));
    return !config.client_id.empty() && !placeholder_id && !placeholder_secret;
}

}  // namespace zp::drive
