/*
 * Joins GLib's user data directory with the application identifier, and fails when GLib gives no
 * directory or an empty one.
 */
#include "storage/data_dir.h"

#include <glib.h>

namespace zp::storage {

Result<std::filesystem::path> application_data_dir_path() {
    const char* home = g_get_user_data_dir();
    if (home == nullptr || *home == '\0') return fail("unknown path");
    return std::filesystem::path(home) / kApplicationIdentifier;
}

}  // namespace zp::storage
