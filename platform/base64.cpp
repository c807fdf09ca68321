#include "platform/base64.h"

#include <array>

namespace zp::platform {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
    std::array<std::uint8_t, 256> table{};
    for (auto& entry : table) entry = kInvalid;
    for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
    return table;
}
constexpr auto kDecode = make_decode_table();

std::string symbol_error(const char* what, unsigned char byte, std::size_t index) {
    return std::string(what) + std::to_string(byte) + ", offset " + std::to_string(index) + ".";
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const std::uint32_t n = bytes[i] << 16;
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string base64_encode(std::string_view bytes) {
    return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    // The symbols end at the first "="; everything after it must be padding.
    std::size_t symbols = text.size();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '=') {
            if (symbols == text.size()) symbols = i;
            continue;
        }
        if (symbols != text.size()) return fail(symbol_error("Invalid symbol ", '=', symbols));
        if (kDecode[byte] == kInvalid) return fail(symbol_error("Invalid symbol ", byte, i));
    }
    const std::size_t padding = text.size() - symbols;
    const std::size_t leftover = symbols % 4;
    if (leftover == 1) return fail("Invalid input length: " + std::to_string(text.size()));
    if (padding != (leftover == 0 ? 0 : 4 - leftover)) return fail("Invalid padding");

    std::vector<std::uint8_t> out;
    out.reserve(symbols / 4 * 3 + 2);
    std::uint32_t bits = 0;
    int count = 0;
    for (std::size_t i = 0; i < symbols; ++i) {
        bits = (bits << 6) | kDecode[static_cast<unsigned char>(text[i])];
        if (++count == 4) {
            out.push_back(static_cast<std::uint8_t>(bits >> 16));
            out.push_back(static_cast<std::uint8_t>(bits >> 8));
            out.push_back(static_cast<std::uint8_t>(bits));
            bits = 0;
            count = 0;
        }
    }
    if (leftover != 0) {
        // Two symbols carry one byte (4 spare bits), three carry two (2 spare bits).
        const std::uint32_t spare_mask = leftover == 2 ? 0x0F : 0x03;
        const auto last = static_cast<unsigned char>(text[symbols - 1]);
        if ((kDecode[last] & spare_mask) != 0) return fail(symbol_error("Invalid last symbol ", last, symbols - 1));
        if (leftover == 2) {
            out.push_back(static_cast<std::uint8_t>(bits >> 4));
        } else {
            out.push_back(static_cast<std::uint8_t>(bits >> 10));
            out.push_back(static_cast<std::uint8_t>(bits >> 2));
        }
    }
    return out;
}

}  // namespace zp::platform
