#pragma once
// Bytes from the system's cryptographic random source (getrandom).
#include <cstdint>
#include <span>

namespace zp::platform {

// Fills the buffer. The kernel source does not fail once it is initialised;
// if it ever does, the process stops rather than use weak randomness.
void fill_secure_random(std::span<std::uint8_t> buffer);

}  // namespace zp::platform
