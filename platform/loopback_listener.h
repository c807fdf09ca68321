#pragma once
// A short-lived TCP listener on 127.0.0.1 with a port the system picks, for a
// browser's redirect back to the program. Nothing waits here: the caller
// polls the listener and its connections together (wait_for_input), accepts
// what is pending and reads what has arrived, so that nothing that connects
// (or does not) can hold it past its deadline or delay another connection.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

    // Appends what has arrived, without waiting, keeping bytes at most
    // max_bytes long. False once the peer has finished sending. An error text
    // only for a failed read.
    Result<bool> read_available(std::string& bytes, std::size_t max_bytes);
    // Writes all the bytes (bounded by the deadline).
    Result<Unit> write_all(std::string_view bytes, SteadyTime deadline);
    void close();
    int descriptor() const { return fd_; }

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
    // A pending connection, or nothing when none is pending; never waits.
    // The system's error text for a failed accept.
    Result<std::optional<LoopbackConnection>> accept_pending();
    void close();
    bool is_open() const { return fd_ >= 0; }
    int descriptor() const { return fd_; }

private:
    LoopbackListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// Waits until one of the descriptors has input (or was closed by its peer),
// or until the deadline; answers which ones are ready, by position.
std::vector<bool> wait_for_input(const std::vector<int>& descriptors, SteadyTime deadline);

}  // namespace zp::platform
