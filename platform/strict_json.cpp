/*
 * Reads JSON by recursive descent over a byte view with one position, which every parse step
 * leaves just past what it read; steps chain by sharing that position, and a failing step returns
 * at once from where it stopped. read_json_value parses any one value, while read_json_record
 * takes a top-level object and checks its members against a field table. Each error goes through
 * error_after, which rescans the text up to the stop point to get a line and column.
 */
#include "platform/strict_json.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "platform/hex_digit.h"
#include "platform/utf8.h"

namespace zp::platform {
namespace {

// Depth at which enter refuses to open another array or object, bounding the recursion: the
// outermost value is depth 0, so 128 nested levels parse and the 129th bracket fails with
// recursion limit exceeded.
constexpr int kDepthLimit = 128;

// The type error for a field value, or nothing when the value fits.
std::optional<std::string> type_error(const Json& value, JsonFieldType type) {
    switch (type) {
        case JsonFieldType::String:
            if (value.is_string()) return std::nullopt;
            return "invalid type: " + describe_json_value(value) + ", expected a string";
        case JsonFieldType::Boolean:
            if (value.is_boolean()) return std::nullopt;
            return "invalid type: " + describe_json_value(value) + ", expected a boolean";
        case JsonFieldType::U8:
            // Only a non-negative integer up to 255 fits. An integer outside that range, such as
            // 256 or -1, is a wrong value; a float such as 5.0, or any other kind, is a wrong
            // type.
            if (value.is_number_unsigned() && value.get<std::uint64_t>() <= 255) return std::nullopt;
            if (value.is_number_integer()) return "invalid value: " + describe_json_value(value) + ", expected u8";
            return "invalid type: " + describe_json_value(value) + ", expected u8";
        case JsonFieldType::Object:
            if (value.is_object()) return std::nullopt;
            return "invalid type: " + describe_json_value(value) + ", expected a map";
        case JsonFieldType::Array:
            if (value.is_array()) return std::nullopt;
            return "invalid type: " + describe_json_value(value) + ", expected a sequence";
    }
    return std::nullopt;
}

// Each parse step starts at pos_ and leaves it just past what it read; the free functions below
// make a fresh Parser for each text and call one entry point on it.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    Result<Json> document() {
        auto value = parse_value(0);
        if (!value) return value;
        if (auto end = expect_end(); !end) return end.take_error();
        return value;
    }

    Result<Json> record(std::string_view record_name, std::span<const JsonField> fields) {
        skip_space();
        if (!at_end() && peek() == '{') {
            auto members = parse_record_members(fields);
            if (!members) return members;
            if (auto end = expect_end(); !end) return end.take_error();
            return members;
        }
        auto value = parse_value(0);
        if (!value) return value;
        return error_after("invalid type: " + describe_json_value(*value) + ", expected " + std::string(record_name), pos_);
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;

    bool at_end() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }

    void skip_space() {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++pos_;
    }

    // An error at the point where the first `consumed` bytes have been read:
    // the line of the last of them and its column (0 right after a line break).
    Error error_after(const std::string& description, std::size_t consumed) const {
        consumed = std::min(consumed, text_.size());
        std::size_t line = 1, line_start = 0;
        for (std::size_t i = 0; i < consumed; ++i) {
            if (text_[i] == '\n') {
                ++line;
                line_start = i + 1;
            }
        }
        return fail(description + " at line " + std::to_string(line) + " column " +
                    std::to_string(consumed - line_start));
    }
    // An error about the byte at the current position (or the end of the text).
    Error error_here(const std::string& description) const { return error_after(description, pos_ + 1); }

    Result<Unit> expect_end() {
        skip_space();
        if (!at_end()) return error_here("trailing characters");
        return Unit{};
    }

    // Dispatches on the first non-space byte. The depth is this value's nesting level and is only
    // checked when it opens an array or object.
    Result<Json> parse_value(int depth) {
        skip_space();
        if (at_end()) return error_here("EOF while parsing a value");
        switch (peek()) {
            case '{': return parse_object(depth);
            case '[': return parse_array(depth);
            case '"': {
                auto text = parse_string();
                if (!text) return text.take_error();
                return Json(std::move(*text));
            }
            case 't': return parse_literal("true", Json(true));
            case 'f': return parse_literal("false", Json(false));
            case 'n': return parse_literal("null", Json(nullptr));
            default:
                if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return parse_number();
                return error_here("expected value");
        }
    }

    Result<Json> parse_literal(std::string_view word, Json value) {
        for (const char expected : word) {
            if (at_end()) return error_here("EOF while parsing a value");
            if (peek() != expected) return error_here("expected ident");
            ++pos_;
        }
        return value;
    }

    bool digit_here() const { return !at_end() && peek() >= '0' && peek() <= '9'; }

    // At least one digit is required, so "1." and "1e" fail with EOF and "1.x" with invalid
    // number.
    Result<Unit> digits() {
        if (at_end()) return error_here("EOF while parsing a value");
        if (!digit_here()) return error_here("invalid number");
        while (digit_here()) ++pos_;
        return Unit{};
    }

    Result<Json> parse_number() {
        const std::size_t start = pos_;
        bool integral = true;
        if (peek() == '-') ++pos_;
        if (at_end()) return error_here("EOF while parsing a value");
        // A leading zero must stand alone: "0" and "0.5" pass, while "01" fails with invalid
        // number at the '1'.
        if (peek() == '0') {
            ++pos_;
            if (digit_here()) return error_here("invalid number");
        } else if (auto whole = digits(); !whole) {
            return whole.take_error();
        }
        if (!at_end() && peek() == '.') {
            integral = false;
            ++pos_;
            if (auto fraction = digits(); !fraction) return fraction.take_error();
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            integral = false;
            ++pos_;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
            if (auto exponent = digits(); !exponent) return exponent.take_error();
        }
        const char* first = text_.data() + start;
        const char* last = text_.data() + pos_;
        // Plain integers stay exact, negatives as int64 and the rest as uint64. One too large for
        // its type, such as 18446744073709551616, makes from_chars report out of range and falls
        // through to double, becoming a float instead of failing.
        if (integral) {
            if (*first == '-') {
                std::int64_t number = 0;
                if (std::from_chars(first, last, number).ec == std::errc()) return Json(number);
            } else {
                std::uint64_t number = 0;
                if (std::from_chars(first, last, number).ec == std::errc()) return Json(number);
            }
        }
        double number = 0;
        const auto converted = std::from_chars(first, last, number);
        // Both a failed conversion and an infinite result fail; 1e400 overflows double and gives
        // number out of range at the number's last byte.
        if (converted.ec != std::errc() || !std::isfinite(number)) return error_after("number out of range", pos_);
        return Json(number);
    }

    // Reads exactly four hex digits, most significant first: "00e9" gives 0xE9. Any other byte
    // fails as invalid escape at that byte.
    Result<unsigned> hex4() {
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end()) return error_here("EOF while parsing a string");
            const char c = peek();
            const int digit = hex_digit(c);
            if (digit < 0) return error_here("invalid escape");
            value = value * 16 + static_cast<unsigned>(digit);
            ++pos_;
        }
        return value;
    }

    Result<unsigned> unicode_escape() {
        auto first = hex4();
        if (!first) return first;
        if (*first >= 0xDC00 && *first <= 0xDFFF) return error_after("invalid unicode code point", pos_);
        if (*first < 0xD800 || *first > 0xDBFF) return first;
        if (text_.substr(pos_, 2) != "\\u") return error_after("lone leading surrogate in hex escape", pos_);
        pos_ += 2;
        auto second = hex4();
        if (!second) return second;
        if (*second < 0xDC00 || *second > 0xDFFF) return error_after("invalid unicode code point", pos_);
        return 0x10000 + ((*first - 0xD800) << 10) + (*second - 0xDC00);
    }

    // Reads a string starting at its opening quote; stops after the closing one.
    Result<std::string> parse_string() {
        ++pos_;
        std::string out;
        for (;;) {
            if (at_end()) return error_here("EOF while parsing a string");
            const char c = peek();
            if (c == '"') break;
            // Raw control bytes must be escaped; a tab inside a string fails here.
            if (static_cast<unsigned char>(c) < 0x20)
                return error_here("control character (\\u0000-\\u001F) found while parsing a string");
            if (c != '\\') {
                // Copy the run of plain bytes up to the next quote, escape or control character.
                const std::size_t start = pos_;
                while (!at_end() && peek() != '"' && peek() != '\\' && static_cast<unsigned char>(peek()) >= 0x20)
                    ++pos_;
                // Non-ASCII bytes are copied as they are; their UTF-8 is checked once, on the
                // whole result, after the closing quote.
                out.append(text_.substr(start, pos_ - start));
                continue;
            }
            ++pos_;
            if (at_end()) return error_here("EOF while parsing a string");
            const char escaped = peek();
            ++pos_;
            switch (escaped) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    auto cp = unicode_escape();
                    if (!cp) return cp.take_error();
                    append_utf8(out, *cp);
                    break;
                }
                // Any other letter fails, reported at the letter itself since pos_ is already past
                // it.
                default: return error_after("invalid escape", pos_);
            }
        }
        ++pos_;
        // Catches raw invalid bytes; escapes cannot add any, since unicode_escape rejects lone
        // surrogates. The error points at the closing quote, not at the bad byte.
        if (!check_utf8(out)) return error_after("invalid unicode code point", pos_);
        return out;
    }

    // The depth is checked before the bracket is consumed, so a bracket that is too deep is
    // reported at that bracket.
    Result<Unit> enter(int depth) {
        if (depth >= kDepthLimit) return error_here("recursion limit exceeded");
        ++pos_;
        return Unit{};
    }

    // After a member or element: answers true at the closing bracket (consumed),
    // false after a comma that is followed by another member or element.
    Result<bool> next_or_close(char close, const char* what, const char* expected) {
        skip_space();
        if (at_end()) return error_here(std::string("EOF while parsing ") + what);
        if (peek() == close) {
            ++pos_;
            return true;
        }
        if (peek() != ',') return error_here(expected);
        ++pos_;
        skip_space();
        // A comma right before the close, as in [1,], fails at the bracket; otherwise the position
        // is left at the next member or element.
        if (!at_end() && peek() == close) return error_here("trailing comma");
        return false;
    }

    Result<Json> parse_array(int depth) {
        if (auto entered = enter(depth); !entered) return entered.take_error();
        Json array = Json::array();
        skip_space();
        if (!at_end() && peek() == ']') {
            ++pos_;
            return array;
        }
        for (;;) {
            auto element = parse_value(depth + 1);
            if (!element) return element;
            array.push_back(std::move(*element));
            auto closed = next_or_close(']', "a list", "expected `,` or `]`");
            if (!closed) return closed.take_error();
            if (*closed) return array;
        }
    }

    // Reads `"key":` and leaves the position at the value. The callback sees
    // the key once it has been read (for duplicate checks).
    template <class OnKey>
    Result<std::string> parse_key(OnKey&& on_key) {
        skip_space();
        if (at_end()) return error_here("EOF while parsing an object");
        if (peek() != '"') return error_here("key must be a string");
        auto key = parse_string();
        if (!key) return key;
        if (auto accepted = on_key(*key); !accepted) return accepted.take_error();
        skip_space();
        if (at_end()) return error_here("EOF while parsing an object");
        if (peek() != ':') return error_here("expected `:`");
        ++pos_;
        return key;
    }

    Result<Json> parse_object(int depth) {
        if (auto entered = enter(depth); !entered) return entered.take_error();
        Json object = Json::object();
        skip_space();
        if (!at_end() && peek() == '}') {
            ++pos_;
            return object;
        }
        for (;;) {
            // Plain objects accept any key; the assignment below lets a repeated key keep its last
            // value.
            auto key = parse_key([](const std::string&) -> Result<Unit> { return Unit{}; });
            if (!key) return key.take_error();
            auto value = parse_value(depth + 1);
            if (!value) return value;
            object[*key] = std::move(*value);
            auto closed = next_or_close('}', "an object", "expected `,` or `}`");
            if (!closed) return closed.take_error();
            if (*closed) return object;
        }
    }

    // Called with pos_ at the '{', which is consumed without enter: the record counts as depth 0
    // and member values are parsed at depth 1, as in parse_object.
    Result<Json> parse_record_members(std::span<const JsonField> fields) {
        ++pos_;
        Json record = Json::object();
        const auto field_named = [&](const std::string& key) -> const JsonField* {
            for (const auto& field : fields)
                if (field.name == key) return &field;
            return nullptr;
        };
        skip_space();
        bool closed = !at_end() && peek() == '}';
        if (closed) ++pos_;
        while (!closed) {
            auto key = parse_key([&](const std::string& name) -> Result<Unit> {
                // Only a known field already stored counts as repeated; unknown names are never
                // stored, so they may repeat. The check runs before the value is read, so
                // {"a":1,"a":2} with field a fails right after the second key.
                if (field_named(name) != nullptr && record.contains(name))
                    return error_after("duplicate field `" + name + "`", pos_);
                return Unit{};
            });
            if (!key) return key.take_error();
            // Every value, known or not, is parsed in full so that syntax errors anywhere are
            // reported; unknown members are then dropped.
            auto value = parse_value(1);
            if (!value) return value;
            if (const JsonField* field = field_named(*key)) {
                if (auto wrong = type_error(*value, field->type)) return error_after(*wrong, pos_);
                record[*key] = std::move(*value);
            }
            auto next = next_or_close('}', "an object", "expected `,` or `}`");
            if (!next) return next.take_error();
            closed = *next;
        }
        // Required fields are checked only after the closing brace, so a missing-field error
        // points at that '}'.
        for (const auto& field : fields)
            if (field.required && !record.contains(std::string(field.name)))
                return error_after("missing field `" + std::string(field.name) + "`", pos_);
        return record;
    }
};

}  // namespace

// How a value is named in type errors. String contents are left out: a field
// of the wrong type may hold something private.
std::string describe_json_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
        case Json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
        case Json::value_t::number_float: {
            char buffer[64];
            // to_chars gives the shortest form that reads back the same, which for a whole number
            // has no point or exponent; adding ".0" makes 5.0 read as floating point `5.0`.
            const auto end = std::to_chars(buffer, buffer + sizeof buffer, value.get<double>()).ptr;
            std::string text(buffer, end);
            if (text.find_first_of(".e") == std::string::npos) text += ".0";
            return "floating point `" + text + "`";
        }
        case Json::value_t::string: return "string";
        case Json::value_t::array: return "sequence";
        default: return "map";
    }
}

Result<Json> read_json_value(std::string_view text) { return Parser(text).document(); }

Result<Json> read_json_record(std::string_view text, std::string_view record_name,
                              std::span<const JsonField> fields) {
    return Parser(text).record(record_name, fields);
}

}  // namespace zp::platform
