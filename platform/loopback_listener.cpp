#include "platform/loopback_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"

namespace zp::platform {
namespace {

// The poll interval while waiting for a connection.
constexpr std::chrono::milliseconds kPollInterval{50};

int milliseconds_until(SteadyTime deadline, std::chrono::milliseconds cap) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    return static_cast<int>(std::min(left, cap).count());
}

}  // namespace

LoopbackConnection& LoopbackConnection::operator=(LoopbackConnection&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void LoopbackConnection::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

Result<std::string> LoopbackConnection::read_first_line(std::size_t max_bytes, SteadyTime deadline) {
    std::string bytes;
    if (fd_ < 0) return bytes;
    char buffer[4096];
    while (bytes.size() < max_bytes && bytes.find('\n') == std::string::npos) {
        pollfd p{fd_, POLLIN, 0};
        const int wait = milliseconds_until(deadline, std::chrono::milliseconds(1000));
        const int ready = ::poll(&p, 1, wait);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        if (ready == 0) {
            if (std::chrono::steady_clock::now() >= deadline) break;
            continue;
        }
        const std::size_t room = std::min(sizeof buffer, max_bytes - bytes.size());
        const ssize_t got = ::recv(fd_, buffer, room, 0);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return fail(os_error_text(errno));
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

Result<Unit> LoopbackConnection::write_all(std::string_view bytes, SteadyTime deadline) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        pollfd p{fd_, POLLOUT, 0};
        const int ready = ::poll(&p, 1, milliseconds_until(deadline, std::chrono::milliseconds(1000)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        if (ready == 0) {
            if (std::chrono::steady_clock::now() >= deadline) return fail(os_error_text(ETIMEDOUT));
            continue;
        }
        const ssize_t put = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (put < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return fail(os_error_text(errno));
        }
        sent += static_cast<std::size_t>(put);
    }
    return Unit{};
}

Result<LoopbackListener> LoopbackListener::bind() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return fail(os_error_text(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(os_error_text(error));
    }
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(os_error_text(error));
    }
    return LoopbackListener(fd, ntohs(address.sin_port));
}

void LoopbackListener::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

Result<std::optional<LoopbackConnection>> LoopbackListener::accept_until(SteadyTime deadline,
                                                                         const std::atomic<bool>* stop) {
    for (;;) {
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) return std::optional<LoopbackConnection>(LoopbackConnection(fd));
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(os_error_text(errno));
        // Nothing pending: the deadline and the stop flag are looked at only now.
        if (std::chrono::steady_clock::now() >= deadline || (stop && stop->load())) {
            return std::optional<LoopbackConnection>();
        }
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, milliseconds_until(deadline, kPollInterval));
    }
}

}  // namespace zp::platform
