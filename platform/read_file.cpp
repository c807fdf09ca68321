#include "platform/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/os_error.h"

namespace zp::platform {

Result<int> open_regular_file(const std::filesystem::path& path, std::size_t max_size, Links links) {
    // O_NONBLOCK: opening a named pipe with no writer would otherwise wait for one forever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                                            (links == Links::refuse ? O_NOFOLLOW : 0));
    if (fd < 0) return fail(os_error_text(errno));
    struct stat info {};
    std::string refusal;
    if (::fstat(fd, &info) != 0)
        refusal = os_error_text(errno);
    else if (S_ISDIR(info.st_mode))
        refusal = os_error_text(EISDIR);
    else if (!S_ISREG(info.st_mode))
        refusal = kNotRegularFileText;
    else if (static_cast<std::uintmax_t>(info.st_size) > max_size)
        refusal = kFileTooLargeText;
    else if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        refusal = os_error_text(errno);
    if (!refusal.empty()) {
        ::close(fd);
        return fail(std::move(refusal));
    }
    return fd;
}

Result<std::string> read_whole_file(const std::filesystem::path& path, std::size_t max_size) {
    auto opened = open_regular_file(path, max_size);
    if (!opened) return opened.take_error();
    const int fd = *opened;
    struct stat info {};
    const std::size_t expected = ::fstat(fd, &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
    // Read straight into the string: as many bytes as the file has, then on
    // until the end in case it grew meanwhile, but never past the limit.
    std::string bytes(expected + 1, '\0');
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > max_size) {
                ::close(fd);
                return fail(kFileTooLargeText);
            }
            bytes.resize(std::min(bytes.size() * 2, max_size + 1));
        }
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return fail(os_error_text(error));
        }
        filled += static_cast<std::size_t>(got);
    }
    ::close(fd);
    if (filled > max_size) return fail(kFileTooLargeText);
    bytes.resize(filled);
    return bytes;
}

}  // namespace zp::platform
