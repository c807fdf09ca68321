#include "export/file_name.h"

#include <cstdint>
#include <optional>

#include "platform/utf8.h"

namespace zp::exporting {
namespace {

constexpr std::size_t kTitleCharacters = 120;
constexpr std::size_t kMaxNameBytes = 255;
constexpr std::string_view kFallbackName = "Untitled book";

// One character of valid UTF-8: its code point and its byte length.
struct Character {
    std::uint32_t code;
    std::size_t length;
};

Character character_at(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char first = byte(0);
    if (first < 0x80) return {first, 1};
    if (first < 0xE0) return {(first & 0x1Fu) << 6 | (byte(1) & 0x3Fu), 2};
    if (first < 0xF0) return {(first & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu), 3};
    return {(first & 0x07u) << 18 | (byte(1) & 0x3Fu) << 12 | (byte(2) & 0x3Fu) << 6 | (byte(3) & 0x3Fu), 4};
}

bool replaced(std::uint32_t c) {
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
    switch (c) {
        case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*':
            return true;
        default:
            return false;
    }
}

// The White_Space characters that can remain once control characters are gone.
bool white_space(std::uint32_t c) {
    return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// Trims white space at both ends; with `dots`, full stops at the start go
// too, so that the name never makes a hidden file.
std::string trim_white_space(const std::string& text, bool dots = false) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto c = character_at(text, begin);
        if (!white_space(c.code) && !(dots && c.code == '.')) break;
        begin += c.length;
    }
    // Where the last character that is not white space ends.
    std::size_t end = begin;
    for (std::size_t i = begin; i < text.size();) {
        const auto c = character_at(text, i);
        i += c.length;
        if (!white_space(c.code)) end = i;
    }
    return text.substr(begin, end - begin);
}

// The longest prefix of whole characters of at most `bytes` bytes.
std::string cut_to_bytes(const std::string& text, std::size_t bytes) {
    std::size_t end = 0;
    while (end < text.size()) {
        const auto c = character_at(text, end);
        if (end + c.length > bytes) break;
        end += c.length;
    }
    return text.substr(0, end);
}

}  // namespace

std::string sanitize_export_file_name(std::string_view title, std::size_t limit) {
    const std::string text = platform::lossy_utf8(title);
    std::string name;
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size() && count < limit; ++count) {
        const auto c = character_at(text, i);
        if (replaced(c.code)) {
            name += '_';
        } else {
            name.append(text, i, c.length);
        }
        i += c.length;
    }
    return name;
}

std::string export_file_name(std::string_view title, std::string_view extension) {
    std::string name = trim_white_space(sanitize_export_file_name(title, kTitleCharacters), true);
    const std::size_t room = kMaxNameBytes > extension.size() + 1 ? kMaxNameBytes - extension.size() - 1 : 0;
    if (name.size() > room) name = trim_white_space(cut_to_bytes(name, room));
    if (name.empty()) name = kFallbackName;
    return name + "." + std::string(extension);
}

}  // namespace zp::exporting
