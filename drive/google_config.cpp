#include "drive/google_config.h"

#include "google_settings_value.h"

namespace zp::drive {

const GoogleConfig& built_in_google_config() {
    static const GoogleConfig config{generated::kClientId, generated::kClientSecret, generated::kAuthUrl,
                                     generated::kOAuthUrl, generated::kApiUrl};
    return config;
}

}  // namespace zp::drive
