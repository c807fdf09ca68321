/*
 * Non-blocking loopback sockets: bind opens a listener on a system-chosen port, accept_pending and
 * read_available return at once, and only write_all and wait_for_input wait, through poll, each
 * bounded by a deadline. Every descriptor is opened close-on-exec and non-blocking.
 */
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

// Milliseconds left for poll, never below 0 and never above cap, which keeps the value within int;
// e.g. 2500 ms left with a 1000 ms cap gives 1000.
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

Result<bool> LoopbackConnection::read_available(std::string& bytes, std::size_t max_bytes) {
    if (fd_ < 0) return false;
    char buffer[4096];
    // At max_bytes the loop stops and answers true; anything further stays unread in the socket.
    while (bytes.size() < max_bytes) {
        const std::size_t room = std::min(sizeof buffer, max_bytes - bytes.size());
        // MSG_DONTWAIT keeps this call from waiting; EAGAIN means all that arrived has been taken,
        // so the answer is true and more may come later.
        const ssize_t got = ::recv(fd_, buffer, room, MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
            return fail(os_error_text(errno));
        }
        // recv answering 0 means the peer has shut down its sending side.
        if (got == 0) return false;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

Result<Unit> LoopbackConnection::write_all(std::string_view bytes, SteadyTime deadline) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        pollfd p{fd_, POLLOUT, 0};
        // Waits for room to send at most a second at a time, so the deadline is rechecked after
        // each empty wait.
        const int ready = ::poll(&p, 1, milliseconds_until(deadline, std::chrono::milliseconds(1000)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return fail(os_error_text(errno));
        }
        if (ready == 0) {
            if (std::chrono::steady_clock::now() >= deadline) return fail(os_error_text(ETIMEDOUT));
            continue;
        }
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE; a
        // partial send loops for the rest.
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
    // Port 0 lets the system pick a free port, read back below with getsockname.
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        // errno is saved before close can overwrite it.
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

Result<std::optional<LoopbackConnection>> LoopbackListener::accept_pending() {
    for (;;) {
        // accept4 sets close-on-exec and non-blocking on the new socket itself.
        const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) return std::optional<LoopbackConnection>(LoopbackConnection(fd));
        // An interrupted call, or a connection dropped before it was taken, is retried so the next
        // pending one is tried.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return std::optional<LoopbackConnection>();
        return fail(os_error_text(errno));
    }
}

std::vector<bool> wait_for_input(const std::vector<int>& descriptors, SteadyTime deadline) {
    std::vector<pollfd> polled;
    for (const int fd : descriptors) polled.push_back(pollfd{fd, POLLIN, 0});
    std::vector<bool> ready(descriptors.size(), false);
    for (;;) {
        // The same one-second cap: poll returns 0 at each cap, and the loop goes on until
        // something is ready, poll fails otherwise, or the deadline has passed.
        const int wait = milliseconds_until(deadline, std::chrono::milliseconds(1000));
        const int count = ::poll(polled.data(), polled.size(), wait);
        // Any other poll failure falls through and answers the all-false vector.
        if (count < 0 && errno == EINTR) continue;
        if (count > 0) {
            // A nonzero revents covers POLLHUP and POLLERR as well as POLLIN, so a closed peer
            // reads as ready; a negative descriptor is ignored by poll and stays false.
            for (size_t i = 0; i < polled.size(); ++i) ready[i] = polled[i].revents != 0;
        }
        if (count != 0 || std::chrono::steady_clock::now() >= deadline) return ready;
    }
}

}  // namespace zp::platform
