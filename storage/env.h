#pragma once
// What a storage command body needs from its surroundings; the router fills it.
#include <filesystem>

#include "platform/secret_store.h"

namespace zp::storage {

struct Env {
    std::filesystem::path data_dir;          // the application data directory
    const platform::SecretStore* secrets;    // where the retired device key is looked up
};

}  // namespace zp::storage
