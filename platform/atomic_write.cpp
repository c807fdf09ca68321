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
#include "platform/read_file.h"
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

// Sets `created` once the file exists, so that a failure after that point
// knows there is a file of its own to remove.
Result<Unit> write_and_flush(const std::filesystem::path& path, std::string_view bytes, FileKind kind,
                             std::optional<mode_t> keep_mode, bool& created) {
    const mode_t mode = kind == FileKind::private_data ? 0600 : 0666;
    // A new file of its own, never one (or a link) that is already there.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return last_error();
    created = true;
    Result<Unit> written = Unit{};
    if (keep_mode && ::fchmod(fd, *keep_mode) != 0) written = last_error();
    if (written) written = write_all(fd, bytes);
    if (written && ::fsync(fd) != 0) written = last_error();
    if (::close(fd) != 0 && written) written = last_error();
    return written;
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
    // The program's own files are read back under this limit: a larger one
    // would be stored and then never read again.
    if (kind == FileKind::private_data && bytes.size() > kMaxReadFileSize) return fail(kFileTooLargeToWriteText);
    const auto temporary = temporary_path_for(target, new_uuid_v4());
    const auto keep_mode = kind == FileKind::user_document ? replaced_mode(target) : std::nullopt;
    bool created = false;
    auto written = write_and_flush(temporary, bytes, kind, keep_mode, created);
    if (written && std::rename(temporary.c_str(), target.c_str()) != 0) written = last_error();
    if (!written) {
        // A failed write removes its temporary file: a partial file left on a
        // full disk would keep every later write failing.
        if (created) ::unlink(temporary.c_str());
        return written;
    }
    // Once renamed the write has succeeded, whether or not the folder can be
    // flushed after it (a folder the program may write but not open).
    flush_folder(target.parent_path());
    return Unit{};
}

void flush_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool is_temporary_file_name(std::string_view name) {
    // "{anything}.{uuid}.tmp": a dot, 36 characters of the UUID's shape, ".tmp".
    constexpr std::size_t kUuidLength = 36;
    constexpr std::string_view kTail = ".tmp";
    if (name.size() < 1 + kUuidLength + kTail.size() || !name.ends_with(kTail)) return false;
    const std::string_view uuid = name.substr(name.size() - kTail.size() - kUuidLength, kUuidLength);
    if (name[name.size() - kTail.size() - kUuidLength - 1] != '.') return false;
    for (std::size_t i = 0; i < kUuidLength; ++i) {
        const char c = uuid[i];
        const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen_place ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

void remove_stale_temporary_files(const std::filesystem::path& folder) {
    std::error_code error;
    for (std::filesystem::directory_iterator entries(folder, error), end; !error && entries != end;
         entries.increment(error)) {
        const auto& path = entries->path();
        struct stat info {};
        if (is_temporary_file_name(path.filename().native()) && ::lstat(path.c_str(), &info) == 0 &&
            S_ISREG(info.st_mode))
            ::unlink(path.c_str());
    }
}

}  // namespace zp::platform
