#include "platform/base64.h"

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// The decode table with each symbol's bits already in place for its position
// in a group of four; a byte outside the alphabet sets bit 24.
constexpr std::uint32_t kOutside = 1u << 24;
constexpr std::array<std::uint32_t, 256> make_placed_table(int shift) {
    std::array<std::uint32_t, 256> table{};
    for (int c = 0; c < 256; ++c) table[c] = kDecode[c] == kInvalid ? kOutside : std::uint32_t{kDecode[c]} << shift;
    return table;
}
constexpr auto kPlaced0 = make_placed_table(18);
constexpr auto kPlaced1 = make_placed_table(12);
constexpr auto kPlaced2 = make_placed_table(6);
constexpr auto kPlaced3 = make_placed_table(0);

std::string symbol_error(const char* what, unsigned char byte, std::size_t index) {
    return std::string(what) + std::to_string(byte) + ", offset " + std::to_string(index) + ".";
}

#if defined(__x86_64__)
// Decodes whole blocks of 16 symbols into 12 bytes each while every symbol is
// in the alphabet (after Muła's and Lemire's method for SSSE3); answers how
// many symbols it decoded. The caller leaves at least 4 bytes of room past
// the blocks' output, which the 16-byte stores touch.
__attribute__((target("ssse3"))) std::size_t decode_blocks(const unsigned char* in, std::size_t symbols,
                                                             std::uint8_t* out) {
    const __m128i nibble = _mm_set1_epi8(0x0F);
    // Which low and high nibbles can form a symbol: a bit in common marks a
    // byte outside the alphabet.
    const __m128i lut_lo = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                         0x1B, 0x1B, 0x1B, 0x1A);
    const __m128i lut_hi = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                         0x10, 0x10, 0x10, 0x10);
    // What to add to a symbol for its value, by high nibble ("/" apart).
    const __m128i lut_roll = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i slash = _mm_set1_epi8(0x2F);
    const __m128i zero = _mm_setzero_si128();
    const __m128i pack = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    std::size_t done = 0;
    for (; done + 16 <= symbols; done += 16, out += 12) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
        const __m128i hi = _mm_and_si128(_mm_srli_epi32(v, 4), nibble);
        const __m128i lo = _mm_and_si128(v, nibble);
        const __m128i outside = _mm_and_si128(_mm_shuffle_epi8(lut_lo, lo), _mm_shuffle_epi8(lut_hi, hi));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(outside, zero)) != 0xFFFF) break;
        const __m128i roll = _mm_shuffle_epi8(lut_roll, _mm_add_epi8(_mm_cmpeq_epi8(v, slash), hi));
        const __m128i values = _mm_add_epi8(v, roll);
        const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
        const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(groups, pack));
    }
    return done;
}

// Encodes blocks of 12 bytes into 16 symbols each (after Muła's method for
// SSSE3); each load reads 16 bytes, so it stops while 4 more are there.
// Answers how many bytes it encoded.
__attribute__((target("ssse3"))) std::size_t encode_blocks(const std::uint8_t* in, std::size_t size, char* out) {
    const __m128i spread = _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1);
    const __m128i shift_lut = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                            '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    std::size_t done = 0;
    for (; done + 16 <= size; done += 12, out += 16) {
        const __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done)), spread);
        const __m128i high = _mm_mulhi_epu16(_mm_and_si128(v, _mm_set1_epi32(0x0FC0FC00)), _mm_set1_epi32(0x04000040));
        const __m128i low = _mm_mullo_epi16(_mm_and_si128(v, _mm_set1_epi32(0x003F03F0)), _mm_set1_epi32(0x01000010));
        const __m128i indices = _mm_or_si128(high, low);
        __m128i shift = _mm_subs_epu8(indices, _mm_set1_epi8(51));
        const __m128i letters = _mm_cmpgt_epi8(_mm_set1_epi8(26), indices);
        shift = _mm_or_si128(shift, _mm_and_si128(letters, _mm_set1_epi8(13)));
        const __m128i symbols = _mm_add_epi8(_mm_shuffle_epi8(shift_lut, shift), indices);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), symbols);
    }
    return done;
}

bool has_ssse3() {
    static const bool yes = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
    return yes;
}
#endif

}  // namespace

void base64_encode_into(std::span<const std::uint8_t> bytes, char* o) {
    std::size_t i = 0;
#if defined(__x86_64__)
    if (has_ssse3()) {
        i = encode_blocks(bytes.data(), bytes.size(), o);
        o += i / 3 * 4;
    }
#endif
    for (; i + 3 <= bytes.size(); i += 3, o += 4) {
        const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        o[0] = kAlphabet[(n >> 18) & 63];
        o[1] = kAlphabet[(n >> 12) & 63];
        o[2] = kAlphabet[(n >> 6) & 63];
        o[3] = kAlphabet[n & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {  // one or two bytes left: two or three symbols and the padding
        const std::uint32_t n = (bytes[i] << 16) | (rest == 2 ? bytes[i + 1] << 8 : 0);
        o[0] = kAlphabet[(n >> 18) & 63];
        o[1] = kAlphabet[(n >> 12) & 63];
        o[2] = rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        o[3] = '=';
    }
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out(base64_encoded_size(bytes.size()), '\0');
    base64_encode_into(bytes, out.data());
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
    std::size_t g = 0;
#if defined(__x86_64__)
    // Blocks of 16 symbols while their output leaves 4 bytes of room.
    if (has_ssse3() && groups >= 8) {
        const std::size_t blocks = (groups - 2) / 4 * 16;
        const std::size_t done = decode_blocks(in, blocks, o);
        g = done / 4;
        in += done;
        o += done / 4 * 3;
    }
#endif
    for (; g < groups; ++g, in += 4, o += 3) {
        const std::uint32_t v = kPlaced0[in[0]] | kPlaced1[in[1]] | kPlaced2[in[2]] | kPlaced3[in[3]];
        if (v & kOutside) return base64_decode_checked(text);  // a symbol outside the alphabet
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
