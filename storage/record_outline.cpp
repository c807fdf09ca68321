#include "storage/record_outline.h"

namespace zp::storage {
namespace {

// The offset just past the string whose opening quote is at `quote`, or
// npos when the text ends inside it.
std::size_t string_end(std::string_view text, std::size_t quote) {
    for (std::size_t i = quote + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

// Whether the escape \uXXXX at `at` is the first half of a surrogate pair.
bool is_high_surrogate_escape(std::string_view text, std::size_t at, std::size_t end) {
    return at + 6 <= end && text[at + 1] == 'u' && (text[at + 2] == 'd' || text[at + 2] == 'D') &&
           std::string_view("89abAB").find(text[at + 3]) != std::string_view::npos;
}

// The length of the character that begins at `at` in a string's content
// ending at `end`: an escape (\uXXXX, two of them for a surrogate pair, or a
// two-byte one), or one UTF-8 sequence (its lead byte and the continuation
// bytes after it).
std::size_t character_length(std::string_view text, std::size_t at, std::size_t end) {
    std::size_t next = at + 1;
    if (text[at] == '\\') {
        if (at + 1 < end && text[at + 1] == 'u') {
            const bool pair = is_high_surrogate_escape(text, at, end) && at + 7 < end && text[at + 6] == '\\' &&
                              text[at + 7] == 'u';
            next = at + (pair ? 12 : 6);
        } else {
            next = at + 2;
        }
    } else {
        while (next < end && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
    }
    return (next < end ? next : end) - at;
}

// Appends the content of a long string, [begin, end), shortened to its head
// and tail, each cut where a character begins.
void append_shortened(std::string& out, std::string_view text, std::size_t begin, std::size_t end) {
    std::size_t head_end = begin;
    std::size_t at = begin;
    while (at < end && at + kOutlineTail < end) {
        if (at - begin <= kOutlineHead) head_end = at;
        at += character_length(text, at, end);
    }
    // `at` is the first character start within the last kOutlineTail bytes.
    out.append(text.substr(begin, head_end - begin));
    out.append(text.substr(at, end - at));
}

}  // namespace

std::string outline_record(std::string_view text) {
    std::string out;
    out.reserve(text.size() < 4 * kOutlineLongText ? text.size() : 4 * kOutlineLongText);
    std::size_t copied = 0;
    for (std::size_t quote = text.find('"'); quote != std::string_view::npos; quote = text.find('"', copied)) {
        const std::size_t end = string_end(text, quote);
        if (end == std::string_view::npos) break;
        const std::size_t content = quote + 1;
        const std::size_t content_end = end - 1;
        if (content_end - content > kOutlineLongText) {
            out.append(text.substr(copied, content - copied));
            append_shortened(out, text, content, content_end);
            out.push_back('"');
        } else {
            out.append(text.substr(copied, end - copied));
        }
        copied = end;
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace zp::storage
