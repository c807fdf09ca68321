#include "platform/copy_new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"
#include "platform/read_file.h"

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

}  // namespace

Result<bool> copy_to_new_file(const std::filesystem::path& source, const std::filesystem::path& target) {
    auto opened = open_regular_file(source);
    if (!opened) return false;
    const int from = *opened;
    const int to = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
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
    if (failure != CopyFailure::none) ::unlink(target.c_str());
    if (failure == CopyFailure::target) return fail(std::move(error_text));
    return failure == CopyFailure::none;
}

}  // namespace zp::platform
