/*
 * Opens the lock file and takes its lock with a non-blocking flock, retrying only while a signal
 * interrupts the call.
 */
#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"

namespace zp::platform {

Result<int> take_lock_file(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(os_error_text(errno));
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        const int error = errno;
        ::close(fd);
        // A lock held elsewhere is an expected outcome, so it becomes -1 rather than an error
        // text.
        if (error == EWOULDBLOCK) return -1;
        return fail(os_error_text(error));
    }
    return fd;
}

}  // namespace zp::platform
