/*
 * Builds a random version-4 UUID from 16 secure random bytes by forcing the version and variant
 * bits, then writing each byte as two lower-case hex digits with a dash before bytes 4, 6, 8 and
 * 10.
 */
#include "platform/uuid.h"

#include <array>
#include <cstdint>

#include "platform/secure_random.h"

namespace zp::platform {

std::string new_uuid_v4() {
    std::array<std::uint8_t, 16> bytes;
    fill_secure_random(bytes);
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace zp::platform
