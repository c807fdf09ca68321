/*
 * Thin wrappers over OpenSSL's one-shot SHA256 and HMAC calls, each writing straight into a
 * 32-byte array that is returned by value.
 */
#include "platform/sha256.h"

#include <openssl/hmac.h>
#include <openssl/sha.h>

namespace zp::platform {

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
    Sha256Digest digest;
    SHA256(bytes.data(), bytes.size(), digest.data());
    return digest;
}

Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> bytes) {
    Sha256Digest digest;
    // HMAC writes the digest's length here; for SHA-256 it is 32, the array's size.
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), bytes.data(), bytes.size(), digest.data(), &length);
    return digest;
}

}  // namespace zp::platform
