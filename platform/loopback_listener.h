#pragma once
// A short-lived TCP listener on 127.0.0.1 with a port the system picks, for a
// browser's redirect back to the program. Waiting is a poll with a deadline,
// and every read from a connection is bounded in time and size, so nothing
// that connects (or does not) can hold the caller past its deadline.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/result.h"

namespace zp::platform {

using SteadyTime = std::chrono::steady_clock::time_point;

class LoopbackConnection {
public:
    explicit LoopbackConnection(int fd) : fd_(fd) {}
    LoopbackConnection(LoopbackConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    LoopbackConnection& operator=(LoopbackConnection&& other) noexcept;
    LoopbackConnection(const LoopbackConnection&) = delete;
    LoopbackConnection& operator=(const LoopbackConnection&) = delete;
    ~LoopbackConnection() { close(); }

    // The bytes received until the end of the first line (its "\n"
    // included), until max_bytes, until the peer stops sending, or until the
    // deadline, whichever comes first. An error text only for a failed read.
    Result<std::string> read_first_line(std::size_t max_bytes, SteadyTime deadline);
    // Writes all the bytes (bounded by the deadline).
    Result<Unit> write_all(std::string_view bytes, SteadyTime deadline);
    void close();

private:
    int fd_ = -1;
};

class LoopbackListener {
public:
    // Binds 127.0.0.1 with port 0; the system's error text on failure.
    static Result<LoopbackListener> bind();

    LoopbackListener(LoopbackListener&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)), port_(other.port_) {}
    LoopbackListener& operator=(LoopbackListener&&) = delete;
    LoopbackListener(const LoopbackListener&) = delete;
    ~LoopbackListener() { close(); }

    std::uint16_t port() const { return port_; }
    // The next connection, or nothing once the deadline has passed or the
    // stop flag is set. A pending connection is always taken, even after the
    // deadline. The system's error text for a failed accept.
    Result<std::optional<LoopbackConnection>> accept_until(SteadyTime deadline, const std::atomic<bool>* stop);
    void close();
    bool is_open() const { return fd_ >= 0; }

private:
    LoopbackListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace zp::platform
