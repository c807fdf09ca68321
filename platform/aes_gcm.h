#pragma once
// AES-256-GCM with a 96-bit nonce, no associated data and a 128-bit tag (OpenSSL).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zp::platform {

using AesKey = std::array<std::uint8_t, 32>;
using GcmNonce = std::array<std::uint8_t, 12>;
inline constexpr std::size_t kGcmTagSize = 16;

// The ciphertext (as long as the plaintext) followed by the tag.
std::vector<std::uint8_t> aes256_gcm_seal(const AesKey& key, const GcmNonce& nonce,
                                          std::span<const std::uint8_t> plaintext);

// The plaintext bytes, or nothing when the input is shorter than the tag or
// the tag does not verify. No plaintext is released before the tag has verified.
// Decrypts in place: the sealed bytes' buffer becomes the plaintext's.
std::optional<std::string> aes256_gcm_open(const AesKey& key, const GcmNonce& nonce, std::string sealed);

}  // namespace zp::platform
