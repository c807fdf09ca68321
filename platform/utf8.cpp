/*
 * Checks UTF-8 with one scanner, find_fault, which skips ASCII a word at a time and checks each
 * multibyte sequence's lead byte, second-byte range and continuations. check_utf8 turns the first
 * fault into an error text, and lossy_utf8 calls the scanner again from just after each fault to
 * splice in U+FFFD. append_utf8 encodes a code point without checking it.
 */
#include "platform/utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace zp::platform {
namespace {

struct Utf8Fault {
    // Offset where the faulty sequence starts; every byte before it is valid.
    std::size_t valid_up_to;
    std::optional<std::size_t> length;  // nothing: the text ends inside a sequence
};

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The first fault of the text, if any. An invalid sequence's length is its
// longest prefix that could start a valid sequence (at least one byte).
std::optional<Utf8Fault> find_fault(std::string_view text, std::size_t from) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const std::size_t n = text.size();
    std::size_t i = from;
    while (i < n) {
        // Long ASCII runs go 32 bytes, then eight bytes at a time.
        std::uint64_t word[4];
        // A word with any high bit set stops the skip, leaving that byte to the loop below.
        while (i + 32 <= n && (std::memcpy(word, text.data() + i, 32),
                               ((word[0] | word[1] | word[2] | word[3]) & 0x8080808080808080ULL) == 0))
            i += 32;
        while (i + 8 <= n && (std::memcpy(word, text.data() + i, 8), (word[0] & 0x8080808080808080ULL) == 0)) i += 8;
        if (i >= n) break;
        const unsigned char first = at(i);
        if (first < 0x80) {
            ++i;
            continue;
        }
        std::size_t width = 0;
        // Narrowed second-byte ranges refuse overlong forms after E0 and F0, surrogates after ED
        // and code points above U+10FFFF after F4: ED A0 80 is a fault of one byte.
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
        if (first >= 0xC2 && first <= 0xDF) {
            width = 2;
        } else if (first >= 0xE0 && first <= 0xEF) {
            width = 3;
            if (first == 0xE0) low = 0xA0;
            if (first == 0xED) high = 0x9F;
        } else if (first >= 0xF0 && first <= 0xF4) {
            width = 4;
            if (first == 0xF0) low = 0x90;
            if (first == 0xF4) high = 0x8F;
        } else {
            // C0, C1, F5 to FF and stray continuation bytes start no sequence.
            return Utf8Fault{i, 1};
        }
        if (i + 1 >= n) return Utf8Fault{i, std::nullopt};
        if (at(i + 1) < low || at(i + 1) > high) return Utf8Fault{i, 1};
        for (std::size_t k = 2; k < width; ++k) {
            if (i + k >= n) return Utf8Fault{i, std::nullopt};
            // The lead plus its good continuations make up the fault's length: E2 82 41 is a fault
            // of two bytes, and the 41 is then read afresh.
            if (!is_continuation(at(i + k))) return Utf8Fault{i, k};
        }
        i += width;
    }
    return std::nullopt;
}

}  // namespace

Result<Unit> check_utf8(std::string_view text) {
    const auto fault = find_fault(text, 0);
    if (!fault) return Unit{};
    if (fault->length)
        return fail("invalid utf-8 sequence of " + std::to_string(*fault->length) + " bytes from index " +
                    std::to_string(fault->valid_up_to));
    return fail("incomplete utf-8 byte sequence from index " + std::to_string(fault->valid_up_to));
}

void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

std::string lossy_utf8(std::string_view text) {
    std::string out;
    std::size_t from = 0;
    while (const auto fault = find_fault(text, from)) {
        out.append(text.substr(from, fault->valid_up_to - from));
        out.append("\xEF\xBF\xBD");
        // An incomplete sequence only happens at the text's end, so one U+FFFD covers the rest:
        // "a" followed by E2 82 becomes "a" and one U+FFFD.
        from = fault->length ? fault->valid_up_to + *fault->length : text.size();
    }
    out.append(text.substr(from));
    return out;
}

}  // namespace zp::platform
