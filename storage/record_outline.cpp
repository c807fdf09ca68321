#include "storage/record_outline.h"

#include <cstring>
#include <vector>

namespace zp::storage {
namespace {

// The offset just past the string whose opening quote is at `quote`, or
// npos when the text ends inside it. The quotes are found a block at a time
// (a book's text is megabytes); one that follows an odd run of backslashes
// is escaped.
std::size_t string_end(std::string_view text, std::size_t quote) {
    for (std::size_t at = quote + 1; at < text.size();) {
        const void* found = std::memchr(text.data() + at, '"', text.size() - at);
        if (!found) break;
        const std::size_t candidate = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        std::size_t backslashes = 0;
        while (candidate - backslashes > quote + 1 && text[candidate - backslashes - 1] == '\\') ++backslashes;
        if (backslashes % 2 == 0) return candidate + 1;
        at = candidate + 1;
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

struct RecordStrings {
    std::vector<Span> spans;  // the record's complete strings, in order
    // The span of the text a card shows: the "content" of the last object
    // (by where it begins) whose "type" is "scene", the last document of the
    // book as the page walks its items; spans.size() when there is none.
    std::size_t shown;
};

// An object being read: where it begins, whether it is a document, and its
// text's span, if any.
struct OpenObject {
    std::size_t begin;
    bool scene = false;
    std::size_t content;
};

// Only strings and braces are followed, so this holds in any text: one that
// is no JSON has its "content" strings noted just the same.
RecordStrings find_strings(std::string_view text) {
    RecordStrings found{{}, 0};
    std::vector<OpenObject> open;
    std::size_t last_scene_begin = 0;
    bool have_scene = false;
    std::size_t shown = std::string_view::npos;
    std::string_view key;        // the last key, while its value is still to come
    std::size_t value_from = 0;  // where that key's value may begin (past the colon)
    for (std::size_t at = text.find_first_of("\"{}"); at != std::string_view::npos;) {
        if (text[at] == '{') {
            open.push_back({at, false, std::string_view::npos});
            key = {};
            at = text.find_first_of("\"{}", at + 1);
            continue;
        }
        if (text[at] == '}') {
            if (!open.empty()) {
                const OpenObject& object = open.back();
                if (object.scene && object.content != std::string_view::npos &&
                    (!have_scene || object.begin > last_scene_begin)) {
                    have_scene = true;
                    last_scene_begin = object.begin;
                    shown = object.content;
                }
                open.pop_back();
            }
            key = {};
            at = text.find_first_of("\"{}", at + 1);
            continue;
        }
        const std::size_t end = string_end(text, at);
        if (end == std::string_view::npos) break;
        const std::size_t next = skip_space(text, end);
        const bool is_key = next < text.size() && text[next] == ':';
        const bool value = !is_key && !key.empty() && skip_space(text, value_from) == at;
        const bool document = value && key == "\"content\"";
        if (value && !open.empty()) {
            if (document) open.back().content = found.spans.size();
            if (key == "\"type\"" && text.substr(at, end - at) == "\"scene\"") open.back().scene = true;
        }
        found.spans.push_back({at, end, document});
        key = is_key ? text.substr(at, end - at) : std::string_view();
        if (is_key) value_from = next + 1;
        at = text.find_first_of("\"{}", end);
    }
    found.shown = shown == std::string_view::npos ? found.spans.size() : shown;
    return found;
}

}  // namespace

std::string outline_record(std::string_view text) {
    std::string out;
    out.reserve(text.size() < 4 * kOutlineLongText ? text.size() : 4 * kOutlineLongText);
    const auto [spans, shown] = find_strings(text);
    std::size_t copied = 0;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const Span& span = spans[i];
        const std::size_t content = span.quote + 1;
        const std::size_t content_end = span.end - 1;
        const std::size_t length = content_end - content;
        const bool left_out = span.document && i != shown;
        if (left_out || length > kOutlineLongText) {
            out.append(text.substr(copied, content - copied));
            if (!left_out) append_shortened(out, text, content, content_end);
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
