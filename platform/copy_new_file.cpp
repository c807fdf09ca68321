#include "platform/copy_new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/atomic_write.h"
#include "platform/os_error.h"
#include "platform/read_file.h"
#include "platform/uuid.h"

namespace zp::platform {
namespace {

enum class CopyFailure { none, source, target };

// Copies at most limit bytes; more than that counts as a source failure.
CopyFailure copy_bytes(int from, int to, std::size_t limit, std::string& error_text) {
    char buffer[1 << 16];
    std::size_t total = 0;
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            return CopyFailure::source;
        }
        total += static_cast<std::size_t>(got);
        if (total > limit) return CopyFailure::source;
        for (ssize_t done = 0; done < got;) {
            const ssize_t written = ::write(to, buffer + done, static_cast<std::size_t>(got - done));
            if (written < 0) {
                if (errno == EINTR) continue;
                error_text = os_error_text(errno);
                return CopyFailure::target;
            }
            done += written;
        }
    }
    if (::fsync(to) != 0) {
        error_text = os_error_text(errno);
        return CopyFailure::target;
    }
    return CopyFailure::none;
}

bool name_taken(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Gives the finished temporary file the target's name, never replacing
// anything that took that name meanwhile. 0, or the error number.
int move_to_new_name(const std::filesystem::path& temporary, const std::filesystem::path& target) {
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without that rename: a hard link refuses an existing name too.
    if (::link(temporary.c_str(), target.c_str()) != 0) return errno;
    ::unlink(temporary.c_str());
    return 0;
}

}  // namespace

Result<bool> copy_to_new_file(const std::filesystem::path& source, const std::filesystem::path& target) {
    // A link is never followed: it could bring any file the user may read into the library.
    auto opened = open_regular_file(source, kMaxReadFileSize, Links::refuse);
    if (!opened) return false;
    const int from = *opened;
    // The bytes go to a temporary file beside the target first: a copy cut
    // short by a crash or a power cut must never leave a partial file under
    // the target's name, where the next import would take it as done.
    if (name_taken(target)) {
        ::close(from);
        return fail(os_error_text(EEXIST));
    }
    const auto temporary = temporary_path_for(target, new_uuid_v4());
    const int to = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (to < 0) {
        const int error = errno;
        ::close(from);
        return fail(os_error_text(error));
    }
    std::string error_text;
    CopyFailure failure = copy_bytes(from, to, kMaxReadFileSize, error_text);
    if (::close(to) != 0 && failure == CopyFailure::none) {
        error_text = os_error_text(errno);
        failure = CopyFailure::target;
    }
    ::close(from);
    if (failure == CopyFailure::none) {
        if (const int error = move_to_new_name(temporary, target); error != 0) {
            error_text = os_error_text(error);
            failure = CopyFailure::target;
        }
    }
    if (failure != CopyFailure::none) {
        ::unlink(temporary.c_str());
        if (failure == CopyFailure::target) return fail(std::move(error_text));
        return false;
    }
    // Once the copy has its name it is done, whether or not the folder can be flushed after it.
    flush_folder(target.parent_path());
    return true;
}

}  // namespace zp::platform
