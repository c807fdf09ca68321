#include "platform/read_file.h"

#include <fcntl.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/os_error.h"

namespace zp::platform {

namespace {

// open_regular_file that also answers the file's status as it was opened.
Result<int> open_checked(const std::filesystem::path& path, std::size_t max_size, Links links, struct stat& info) {
    // O_NONBLOCK: opening a named pipe with no writer would otherwise wait for one forever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                                            (links == Links::refuse ? O_NOFOLLOW : 0));
    if (fd < 0) return fail(os_error_text(errno));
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

}  // namespace

Result<int> open_regular_file(const std::filesystem::path& path, std::size_t max_size, Links links) {
    struct stat info {};
    return open_checked(path, max_size, links, info);
}

namespace {

FileStamp stamp_of(const struct stat& info) {
    return FileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                     static_cast<std::uint64_t>(info.st_size),
                     static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

// Reads an opened file to its end and closes it. `expected` is its size
// when opened.
Result<std::string> read_opened_file(int fd, std::size_t expected, std::size_t max_size) {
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

}  // namespace

Result<FileStamp> file_stamp(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return fail(os_error_text(errno));
    return stamp_of(info);
}

Result<std::string> read_whole_file(const std::filesystem::path& path, std::size_t max_size) {
    struct stat info {};
    auto opened = open_checked(path, max_size, Links::follow, info);
    if (!opened) return opened.take_error();
    return read_opened_file(*opened, static_cast<std::size_t>(info.st_size), max_size);
}

Result<StampedBytes> read_stamped_file(const std::filesystem::path& path, Links links, std::size_t max_size) {
    // The clock before the status: the file's last change lay at least this
    // far back when its status was taken.
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct stat before {};
    auto opened = open_checked(path, max_size, links, before);
    if (!opened) return opened.take_error();
    auto bytes = read_opened_file(*opened, static_cast<std::size_t>(before.st_size), max_size);
    if (!bytes) return bytes.take_error();
    // The stamp from before the read: a file written in place meanwhile has
    // a later one, so a check against this stamp sees it as changed.
    return StampedBytes{std::move(*bytes), stamp_of(before),
                        static_cast<std::int64_t>(before.st_ctim.tv_sec) * 1000000000 + before.st_ctim.tv_nsec,
                        static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec};
}

}  // namespace zp::platform
