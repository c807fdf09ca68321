#include "storage/book_records.h"

#include <cstring>

#include "platform/hex_digit.h"
#include "platform/json_text.h"
#include "platform/utf8.h"
#include "storage/book_files.h"

namespace zp::storage {
namespace {

bool is_structural(char c) {
    switch (c) {
        case '{': case '}': case '[': case ']': case ',': case ':': case '"':
        case ' ': case '\t': case '\n': case '\r':
            return true;
        default:
            return false;
    }
}

class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    RecordBookScan run() {
        RecordBookScan scan;
        // Per open container: whether it is an object and whether a member
        // name is expected next. Depth 1 is the record, depth 2 its members.
        struct Level {
            bool object;
            bool expect_name;
            bool in_book;  // this object is the record's `book`
        };
        std::vector<Level> levels;
        std::string name;         // the last member name read at depth 1 or 2
        std::string top_name;     // the member of the record being read
        bool values_seen = false;  // a complete top-level value was read
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '"') {
                const bool is_name = !levels.empty() && levels.back().object && levels.back().expect_name;
                // Only member names near the top and the book's id are read;
                // every other string is skipped without being copied.
                const bool wanted = is_name ? levels.size() <= 2
                                            : levels.size() == 2 && levels[1].in_book && name == "id";
                std::string value;
                const std::size_t start = pos_;
                if (!read_string(wanted ? &value : nullptr)) return scan;
                if (is_name) {
                    levels.back().expect_name = false;
                    if (levels.size() == 1) top_name = value;
                    if (levels.size() == 2 && levels[1].in_book) scan.book_has_members = true;
                    if (wanted) name = std::move(value);
                    continue;
                }
                if (levels.size() == 1 && levels[0].object && top_name == "book") reset_book(scan);
                if (levels.size() == 2 && levels[1].in_book && name == "id") scan.book_id = std::move(value);
                if (in_manuscript(levels.size(), levels.size() == 2 && levels[1].in_book, name))
                    scan.book_has_manuscript = pos_ - start > 2;  // more than the two quotes
                if (levels.empty()) values_seen = true;
                continue;
            }
            if (c == '{' || c == '[') {
                if (levels.empty() && values_seen) return scan;
                const bool object = c == '{';
                bool in_book = false;
                if (levels.size() == 1 && levels[0].object && top_name == "book") {
                    reset_book(scan);
                    in_book = object;
                }
                if (levels.size() == 2 && levels[1].in_book && name == "id") scan.book_id.reset();
                if (in_manuscript(levels.size(), levels.size() == 2 && levels[1].in_book, name))
                    scan.book_has_manuscript = true;
                levels.push_back(Level{object, object, in_book});
                ++pos_;
                continue;
            }
            if (c == '}' || c == ']') {
                if (levels.empty() || levels.back().object != (c == '}')) return scan;
                if (levels.back().in_book) scan.book_end = pos_;
                levels.pop_back();
                if (levels.empty()) values_seen = true;
                ++pos_;
                continue;
            }
            if (c == ',') {
                if (!levels.empty() && levels.back().object) levels.back().expect_name = true;
                ++pos_;
                continue;
            }
            if (c == ':' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++pos_;
                continue;
            }
            // A number or a literal: not a string, so it is no id.
            const std::size_t start = pos_;
            do {
                ++pos_;
            } while (pos_ < text_.size() && !is_structural(text_[pos_]));
            if (levels.size() == 1 && levels[0].object && top_name == "book") reset_book(scan);
            if (levels.size() == 2 && levels[1].in_book && name == "id") scan.book_id.reset();
            if (in_manuscript(levels.size(), levels.size() == 2 && levels[1].in_book, name))
                scan.book_has_manuscript = is_truthy_token(text_.substr(start, pos_ - start));
            if (levels.empty()) values_seen = true;
        }
        scan.balanced = levels.empty() && values_seen;
        if (!scan.balanced) scan.book_end.reset();
        return scan;
    }

private:
    static void reset_book(RecordBookScan& scan) {
        scan.book_end.reset();
        scan.book_id.reset();
        scan.book_has_members = false;
        scan.book_has_manuscript = false;
    }

    // Whether a value read now is the book's manuscript.
    static bool in_manuscript(std::size_t depth, bool in_book, const std::string& name) {
        return depth == 2 && in_book && name == "manuscript";
    }

    // A literal or number that is not false, null or zero.
    static bool is_truthy_token(std::string_view token) {
        if (token == "false" || token == "null") return false;
        if (token == "true") return true;
        for (const char c : token) {
            if (c == 'e' || c == 'E') break;
            if (c >= '1' && c <= '9') return true;
        }
        return false;
    }

    // Reads a string from its opening quote; decodes it into out when given.
    bool read_string(std::string* out) {
        ++pos_;
        for (;;) {
            if (!out) {
                // Skip to the next quote or backslash without looking at each byte.
                const void* hit = nullptr;
                const char* from = text_.data() + pos_;
                const std::size_t left = text_.size() - pos_;
                const void* quote = std::memchr(from, '"', left);
                const void* slash = std::memchr(from, '\\', quote ? static_cast<const char*>(quote) - from : left);
                hit = slash ? slash : quote;
                if (!hit) return false;
                pos_ = static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data());
            }
            if (pos_ >= text_.size()) return false;
            const char c = text_[pos_];
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c != '\\') {
                *out += c;
                ++pos_;
                continue;
            }
            if (pos_ + 1 >= text_.size()) return false;
            const char e = text_[pos_ + 1];
            pos_ += 2;
            if (!out) {
                if (e == 'u') pos_ += std::min<std::size_t>(4, text_.size() - pos_);
                continue;
            }
            switch (e) {
                case 'b': *out += '\b'; break;
                case 'f': *out += '\f'; break;
                case 'n': *out += '\n'; break;
                case 'r': *out += '\r'; break;
                case 't': *out += '\t'; break;
                case 'u': {
                    if (pos_ + 4 > text_.size()) return false;
                    std::uint32_t code = 0;
                    for (int i = 0; i < 4; ++i) {
                        const int d = platform::hex_digit(text_[pos_ + i]);
                        if (d < 0) return false;
                        code = code * 16 + static_cast<std::uint32_t>(d);
                    }
                    pos_ += 4;
                    // A lone surrogate stays a code of its own: it can never
                    // be part of a valid book id, which is all that matters here.
                    platform::append_utf8(*out, code);
                    break;
                }
                default: *out += e;
            }
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

std::string stem_of(const std::string& file_name) {
    return file_name.size() > 4 ? file_name.substr(0, file_name.size() - 4) : std::string();
}

// The record text with book.id set to id: a member added as the book
// object's last, which the page's reader takes over any earlier one.
std::string with_book_id(const std::string& text, const RecordBookScan& scan, const std::string& id) {
    std::string member = (scan.book_has_members ? "," : "") + std::string("\"id\":") + platform::json_string(id);
    std::string out = text;
    out.insert(*scan.book_end, member);
    return out;
}

}  // namespace

RecordBookScan scan_record_book(std::string_view text) { return Scanner(text).run(); }

bool is_book_record(const RecordBookScan& scan) {
    return scan.balanced && scan.book_end && scan.book_has_manuscript;
}

std::optional<std::string> record_refusal(std::string_view text, std::string_view book_id) {
    const RecordBookScan scan = scan_record_book(text);
    if (!scan.balanced) return std::string(kNotABookRecordText);
    if (!scan.book_end || scan.book_id != book_id) return std::string(kRecordOfAnotherBookText);
    return std::nullopt;
}

RecordTable settle_record_ids(std::vector<StoredRecord> records, const std::set<std::string>& folder_names) {
    RecordTable table;
    std::set<std::string> claimed;
    for (auto& record : records) {
        const RecordBookScan scan = scan_record_book(record.text);
        if (!is_book_record(scan)) {
            table.left_out.push_back(record.file_name);
            continue;
        }
        const std::string stem = stem_of(record.file_name);
        const bool stem_valid = is_valid_book_id(stem);
        if (stem_valid && scan.book_id == stem) {
            table.texts.push_back(std::move(record.text));
        } else if (stem_valid) {
            table.texts.push_back(with_book_id(record.text, scan, stem));
        } else if (scan.book_id && is_valid_book_id(*scan.book_id) && !folder_names.contains(*scan.book_id + ".zpb") &&
                   !claimed.contains(*scan.book_id)) {
            claimed.insert(*scan.book_id);
            table.texts.push_back(std::move(record.text));
        } else {
            table.left_out.push_back(record.file_name);
        }
    }
    return table;
}

}  // namespace zp::storage
