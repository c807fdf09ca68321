/*
 * Encodes text byte by byte into form encoding and splits whole queries or bodies into decoded key
 * and value pairs. form_decode is local to this file, so decoding only ever happens through
 * form_decode_pairs.
 */
#include "platform/form_encoding.h"

#include "platform/hex_digit.h"
#include "platform/utf8.h"

namespace zp::platform {
namespace {

std::string form_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            bytes.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
            // "%2F" gives 2 * 16 + 15 = 47, the byte "/"; the next line skips the two digits.
            bytes.push_back(static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2])));
            i += 2;
        } else {
            bytes.push_back(c);
        }
    }
    // Decoded bytes may form any sequence, so they are made valid UTF-8 before being returned.
    return lossy_utf8(bytes);
}

}  // namespace

std::string form_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Each input byte becomes at most three output bytes ("%XX"), so this one reserve covers the
    // worst case.
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
            c == '.' || c == '_') {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            // The byte 0xC3 becomes "%C3": its high half 12 picks "C" and its low half 3 picks
            // "3".
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::string form_encode_pairs(const FormPairs& pairs) {
    std::string out;
    for (const auto& [key, value] : pairs) {
        if (!out.empty()) out.push_back('&');
        out += form_encode(key);
        out.push_back('=');
        out += form_encode(value);
    }
    return out;
}

FormPairs form_decode_pairs(std::string_view text) {
    FormPairs pairs;
    std::size_t start = 0;
    // The "<=" lets the piece after a trailing "&" be looked at; it is empty and skipped, and
    // start then passes the end and the loop stops.
    while (start <= text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view piece = text.substr(start, end - start);
        if (!piece.empty()) {
            // Only the first "=" splits, so "a=b=c" gives key "a" and value "b=c".
            const std::size_t eq = piece.find('=');
            if (eq == std::string_view::npos) {
                pairs.emplace_back(form_decode(piece), std::string());
            } else {
                pairs.emplace_back(form_decode(piece.substr(0, eq)), form_decode(piece.substr(eq + 1)));
            }
        }
        start = end + 1;
    }
    return pairs;
}

}  // namespace zp::platform
