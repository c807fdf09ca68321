/*
 * Walks the path one component at a time, creating each prefix with mode 0700 and accepting one
 * that already exists as a folder.
 */
#include "platform/private_directories.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/os_error.h"

namespace zp::platform {

bool is_existing_directory(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Result<Unit> create_private_directories(const std::filesystem::path& folder) {
    std::filesystem::path prefix;
    for (const auto& part : folder) {
        prefix /= part;
        if (part.empty() || part == "/") continue;
        if (::mkdir(prefix.c_str(), 0700) == 0) continue;
        const int error = errno;
        // EEXIST is accepted only when stat shows a folder; a file of that name fails.
        if (error == EEXIST && is_existing_directory(prefix)) continue;
        return fail(os_error_text(error));
    }
    return Unit{};
}

}  // namespace zp::platform
