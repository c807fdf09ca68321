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
    std::string out((bytes.size() + 2) / 3 * 4, '=');
    char* o = out.data();
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3, o += 4) {
        const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        o[0] = kAlphabet[(n >> 18) & 63];
        o[1] = kAlphabet[(n >> 12) & 63];
        o[2] = kAlphabet[(n >> 6) & 63];
        o[3] = kAlphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {  // one or two bytes left: two or three symbols, then the padding already in place
        const std::uint32_t n = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
        o[0] = kAlphabet[(n >> 18) & 63];
        o[1] = kAlphabet[(n >> 12) & 63];
        if (rest == 2) o[2] = kAlphabet[(n >> 6) & 63];
    }
    return out;
}

std::string base64_encode(std::string_view bytes) {
    return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string base64url_encode_unpadded(std::span<const std::uint8_t> bytes) {
    std::string out = base64_encode(bytes);
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return out;
}

Result<std::string> base64_decode_checked(std::string_view text) {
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

    std::string out(symbols / 4 * 3 + (leftover == 0 ? 0 : leftover - 1), '\0');
    auto* o = reinterpret_cast<std::uint8_t*>(out.data());
    const auto symbol = [&](std::size_t i) -> std::uint32_t { return kDecode[static_cast<unsigned char>(text[i])]; };
    std::size_t i = 0;
    for (; i + 4 <= symbols; i += 4, o += 3) {
        const std::uint32_t n = (symbol(i) << 18) | (symbol(i + 1) << 12) | (symbol(i + 2) << 6) | symbol(i + 3);
        o[0] = static_cast<std::uint8_t>(n >> 16);
        o[1] = static_cast<std::uint8_t>(n >> 8);
        o[2] = static_cast<std::uint8_t>(n);
    }
    std::uint32_t bits = 0;
    for (; i < symbols; ++i) bits = (bits << 6) | symbol(i);
    if (leftover != 0) {
        // Two symbols carry one byte (4 spare bits), three carry two (2 spare bits).
        const std::uint32_t spare_mask = leftover == 2 ? 0x0F : 0x03;
        const auto last = static_cast<unsigned char>(text[symbols - 1]);
        if ((kDecode[last] & spare_mask) != 0) return fail(symbol_error("Invalid last symbol ", last, symbols - 1));
        if (leftover == 2) {
            o[0] = static_cast<std::uint8_t>(bits >> 4);
        } else {
            o[0] = static_cast<std::uint8_t>(bits >> 10);
            o[1] = static_cast<std::uint8_t>(bits >> 2);
        }
    }
    return out;
}

Result<std::string> base64_decode(std::string_view text) {
    // One pass for canonical text: four symbols at a time, each group checked
    // as it is decoded. Anything odd goes to the checking decoder, which
    // answers the same bytes or names the fault.
    const std::size_t n = text.size();
    if (n % 4 != 0) return base64_decode_checked(text);
    std::size_t padding = 0;
    while (padding < 2 && padding < n && text[n - 1 - padding] == '=') ++padding;
    const std::size_t groups = n / 4 - (padding ? 1 : 0);
    std::string out(n / 4 * 3 - padding, '\0');
    auto* o = reinterpret_cast<std::uint8_t*>(out.data());
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t g = 0; g < groups; ++g, in += 4, o += 3) {
        const std::uint32_t a = kDecode[in[0]], b = kDecode[in[1]], c = kDecode[in[2]], d = kDecode[in[3]];
        if (((a | b | c | d) & 0xC0) != 0) return base64_decode_checked(text);  // a symbol outside the alphabet
        const std::uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
        o[0] = static_cast<std::uint8_t>(v >> 16);
        o[1] = static_cast<std::uint8_t>(v >> 8);
        o[2] = static_cast<std::uint8_t>(v);
    }
    if (padding) {
        const std::uint32_t a = kDecode[in[0]], b = kDecode[in[1]], c = padding == 1 ? kDecode[in[2]] : 0;
        // Spare bits must be zero: 4 of them with two symbols, 2 with three.
        const std::uint32_t spare = padding == 2 ? (b & 0x0F) : (c & 0x03);
        if (((a | b | c) & 0xC0) != 0 || spare != 0) return base64_decode_checked(text);
        const std::uint32_t v = (a << 18) | (b << 12) | (c << 6);
        o[0] = static_cast<std::uint8_t>(v >> 16);
        if (padding == 1) o[1] = static_cast<std::uint8_t>(v >> 8);
    }
    return out;
}

}  // namespace zp::platform
