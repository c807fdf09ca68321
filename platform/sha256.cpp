#include "platform/sha256.h"

#include <openssl/sha.h>

namespace zp::platform {

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
    Sha256Digest digest;
    SHA256(bytes.data(), bytes.size(), digest.data());
    return digest;
}

}  // namespace zp::platform
