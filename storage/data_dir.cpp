#include "storage/data_dir.h"

#include <glib.h>

#include "platform/private_directories.h"

namespace zp::storage {

Result<std::filesystem::path> application_data_dir() {
    const char* home = g_get_user_data_dir();
    if (home == nullptr || *home == '\0') return fail("unknown path");
    const auto dir = std::filesystem::path(home) / kApplicationIdentifier;
    if (auto created = platform::create_private_directories(dir); !created) return created.take_error();
    return dir;
}

}  // namespace zp::storage
