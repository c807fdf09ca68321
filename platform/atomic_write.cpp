#include "platform/atomic_write.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/file_name.h"
#include "platform/os_error.h"
#include "platform/uuid.h"

namespace zp::platform {
namespace {

Error last_error() { return fail(os_error_text(errno)); }

Result<Unit> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return Unit{};
}

Result<Unit> write_and_flush(const std::filesystem::path& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return last_error();
    auto written = write_all(fd, bytes);
    if (written && ::fsync(fd) != 0) written = last_error();
    if (::close(fd) != 0 && written) written = last_error();
    return written;
}

// Makes the rename itself durable. File systems that cannot flush a folder
// (EINVAL) already make renames durable on their own.
Result<Unit> flush_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return last_error();
    Result<Unit> flushed = Unit{};
    if (::fsync(fd) != 0 && errno != EINVAL) flushed = last_error();
    ::close(fd);
    return flushed;
}

}  // namespace

std::filesystem::path temporary_path_for(const std::filesystem::path& target, std::string_view uuid) {
    const std::string name = target.filename().string();
    const auto extension = file_extension(name);
    const std::string stem = extension ? name.substr(0, name.size() - extension->size() - 1) : name;
    return target.parent_path() / (stem + "." + std::string(uuid) + ".tmp");
}

Result<Unit> write_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
    const auto temporary = temporary_path_for(target, new_uuid_v4());
    if (auto written = write_and_flush(temporary, bytes); !written) return written;
    if (std::rename(temporary.c_str(), target.c_str()) != 0) return last_error();
    return flush_folder(target.parent_path());
}

}  // namespace zp::platform
