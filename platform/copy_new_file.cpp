#include "platform/copy_new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"

namespace zp::platform {
namespace {

Result<Unit> copy_bytes(int from, int to) {
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t written = ::write(to, buffer + done, static_cast<std::size_t>(got - done));
            if (written < 0) {
                if (errno == EINTR) continue;
                return fail(os_error_text(errno));
            }
            done += written;
        }
    }
    if (::fsync(to) != 0) return fail(os_error_text(errno));
    return Unit{};
}

}  // namespace

Result<Unit> copy_to_new_file(const std::filesystem::path& source, const std::filesystem::path& target) {
    // O_NONBLOCK keeps a named pipe from blocking the open; it is refused below.
    const int from = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (from < 0) return fail(os_error_text(errno));
    struct stat info {};
    int refused = 0;
    if (::fstat(from, &info) != 0)
        refused = errno;
    else if (S_ISDIR(info.st_mode))
        refused = EISDIR;
    else if (!S_ISREG(info.st_mode))
        refused = EINVAL;
    if (refused != 0) {
        ::close(from);
        return fail(os_error_text(refused));
    }
    const int to = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (to < 0) {
        const int error = errno;
        ::close(from);
        return fail(os_error_text(error));
    }
    auto copied = copy_bytes(from, to);
    if (::close(to) != 0 && copied) copied = fail(os_error_text(errno));
    ::close(from);
    if (!copied) ::unlink(target.c_str());
    return copied;
}

}  // namespace zp::platform
