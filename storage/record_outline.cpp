#include "storage/record_outline.h"

#include <vector>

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

// Appends the content of a long string, [begin, end), shortened to at most
// `head` bytes of its beginning and `tail` bytes of its end, each cut where a
// character begins.
void append_shortened(std::string& out, std::string_view text, std::size_t begin, std::size_t end, std::size_t head,
                      std::size_t tail) {
    std::size_t head_end = begin;
    std::size_t at = begin;
    while (at < end && at + tail < end) {
        if (at - begin <= head) head_end = at;
        at += character_length(text, at, end);
    }
    // `at` is the first character start within the last `tail` bytes.
    out.append(text.substr(begin, head_end - begin));
    out.append(text.substr(at, end - at));
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The first offset from `at` on that is not white space.
std::size_t skip_space(std::string_view text, std::size_t at) {
    while (at < text.size() && is_space(text[at])) ++at;
    return at;
}

struct Span {
    std::size_t quote;  // the opening quote
    std::size_t end;    // just past the closing quote
    bool document;      // the value of a "content" key
};

// The record's complete strings in order, each noted when it is a document's
// text. Only strings are followed, so the note holds in any JSON text.
std::vector<Span> find_strings(std::string_view text) {
    std::vector<Span> spans;
    bool after_content_key = false;  // the last key was "content", and its colon follows it
    std::size_t value_from = 0;      // where that key's value may begin (past the colon)
    for (std::size_t quote = text.find('"'); quote != std::string_view::npos;) {
        const std::size_t end = string_end(text, quote);
        if (end == std::string_view::npos) break;
        const std::size_t next = skip_space(text, end);
        const bool key = next < text.size() && text[next] == ':';
        const bool document = !key && after_content_key && skip_space(text, value_from) == quote;
        spans.push_back({quote, end, document});
        after_content_key = key && text.substr(quote, end - quote) == "\"content\"";
        if (key) value_from = next + 1;
        quote = text.find('"', end);
    }
    return spans;
}

}  // namespace

std::string outline_record(std::string_view text) {
    std::string out;
    out.reserve(text.size() < 4 * kOutlineLongText ? text.size() : 4 * kOutlineLongText);
    const std::vector<Span> spans = find_strings(text);
    // The last document's text is the one a card shows.
    std::size_t shown = spans.size();
    for (std::size_t i = spans.size(); i-- > 0;) {
        if (spans[i].document) {
            shown = i;
            break;
        }
    }
    std::size_t copied = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const Span& span = spans[i];
        const std::size_t content = span.quote + 1;
        const std::size_t content_end = span.end - 1;
        const std::size_t length = content_end - content;
        const bool brief = span.document && i != shown;
        if (brief ? length > kOutlineBrief : length > kOutlineLongText) {
            out.append(text.substr(copied, content - copied));
            if (brief) {
                append_shortened(out, text, content, content_end, 0, kOutlineBrief);
            } else {
                append_shortened(out, text, content, content_end, kOutlineHead, kOutlineTail);
            }
            out.push_back('"');
        } else {
            out.append(text.substr(copied, span.end - copied));
        }
        copied = span.end;
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace zp::storage
