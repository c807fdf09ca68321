#pragma once
// SHA-256 digests and HMAC-SHA-256 (OpenSSL).
#include <array>
#include <cstdint>
#include <span>

namespace zp::platform {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::span<const std::uint8_t> bytes);
Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> bytes);

}  // namespace zp::platform
