#include "platform/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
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

constexpr std::size_t kMaxNameBytes = 255;

// The mode a user document replacing the target keeps: the target's own, when
// it is a file already.
std::optional<mode_t> replaced_mode(const std::filesystem::path& target) {
    struct stat info {};
    if (::stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return info.st_mode & 07777;
}

Result<Unit> write_and_flush(const std::filesystem::path& path, std::string_view bytes, FileKind kind,
                             std::optional<mode_t> keep_mode) {
    const mode_t mode = kind == FileKind::private_data ? 0600 : 0666;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return last_error();
    Result<Unit> written = Unit{};
    if (keep_mode && ::fchmod(fd, *keep_mode) != 0) written = last_error();
    if (written) written = write_all(fd, bytes);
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
    std::string stem = extension ? name.substr(0, name.size() - extension->size() - 1) : name;
    const std::string suffix = "." + std::string(uuid) + ".tmp";
    if (stem.size() + suffix.size() > kMaxNameBytes) {
        std::size_t keep = kMaxNameBytes > suffix.size() ? kMaxNameBytes - suffix.size() : 0;
        // Never cut inside a UTF-8 sequence: step back over continuation bytes.
        while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
        stem.resize(keep);
    }
    return target.parent_path() / (stem + suffix);
}

Result<Unit> write_file_atomically(const std::filesystem::path& target, std::string_view bytes, FileKind kind) {
    const auto temporary = temporary_path_for(target, new_uuid_v4());
    const auto keep_mode = kind == FileKind::user_document ? replaced_mode(target) : std::nullopt;
    auto written = write_and_flush(temporary, bytes, kind, keep_mode);
    if (written && std::rename(temporary.c_str(), target.c_str()) != 0) written = last_error();
    if (!written) {
        // A failed user document write cleans up after itself (the temporary
        // file may not exist when its creation was what failed).
        if (kind == FileKind::user_document) ::unlink(temporary.c_str());
        return written;
    }
    return flush_folder(target.parent_path());
}

}  // namespace zp::platform
