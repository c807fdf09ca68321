// The strict JSON reader: record rules, error descriptions and their positions.
#include <gtest/gtest.h>

#include "platform/strict_json.h"

namespace zp::platform {
namespace {

// "name" and "on" are required, while "count" is optional and must fit in a u8.
constexpr JsonField kFields[] = {
    {"name", JsonFieldType::String, true},
    {"count", JsonFieldType::U8, false},
    {"on", JsonFieldType::Boolean, true},
};

std::string record_error(std::string_view text) {
    // "struct Test" is the name used in type errors, as the sequence case shows.
    auto record = read_json_record(text, "struct Test", kFields);
    return record ? "ok " + record->dump() : record.error();
}

TEST(StrictJson, RecordErrorsSayWhatAndWhere) {
    // Positions are one-based columns of the last byte read; empty text gives column 0. A missing
    // field is reported at the closing brace, column 12 in the first case. A duplicate is reported
    // at the closing quote of the repeated key, column 28. Out-of-range and wrong-type numbers
    // point at their last character: "256" ends at column 12.
    const std::pair<std::string, std::string> cases[] = {
        {R"({"name":"a"})", "missing field `on` at line 1 column 12"},
        {"{\n  \"name\": \"a\"\n}", "missing field `on` at line 3 column 1"},
        {R"({"name":"a","on":true,"name":"b"})", "duplicate field `name` at line 1 column 28"},
        {R"({"name":5,"on":true})", "invalid type: integer `5`, expected a string at line 1 column 9"},
        {R"({"name":"a","on":"yes"})", "invalid type: string, expected a boolean at line 1 column 22"},
        {R"({"count":256})", "invalid value: integer `256`, expected u8 at line 1 column 12"},
        {R"({"count":-1})", "invalid value: integer `-1`, expected u8 at line 1 column 11"},
        {R"({"count":1.5})", "invalid type: floating point `1.5`, expected u8 at line 1 column 12"},
        {R"({"count":null})", "invalid type: null, expected u8 at line 1 column 13"},
        {R"({"name":"a","on":true} x)", "trailing characters at line 1 column 24"},
        {R"({"name":"a",})", "trailing comma at line 1 column 13"},
        {R"({"name" "a"})", "expected `:` at line 1 column 9"},
        {R"({"name":"a")", "EOF while parsing an object at line 1 column 11"},
        {"[1]", "invalid type: sequence, expected struct Test at line 1 column 3"},
        {"nope", "expected ident at line 1 column 2"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(record_error(text), error);
    }
}

TEST(StrictJson, RecordKeepsKnownFieldsAndIgnoresTheRest) {
    EXPECT_EQ(record_error(R"( {"x":1,"x":[{"y":2}],"on":false,"count":255,"name":"\u00e9"} )"),
              "ok {\"count\":255,\"name\":\"é\",\"on\":false}");
}

TEST(StrictJson, ValuesAndTheirErrors) {
    // In a free value a repeated key is allowed and the last one wins ("d":2). The surrogate pair
    // becomes one code point, and 2.5e0 dumps as 2.5.
    auto value = read_json_value(R"({"a":{"b":[1,2.5e0,-3,"\ud83d\ude00\n"]},"d":1,"d":2})");
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(value->dump(), "{\"a\":{\"b\":[1,2.5,-3,\"😀\\n\"]},\"d\":2}");

    const std::pair<std::string, std::string> cases[] = {
        {R"("\x")", "invalid escape at line 1 column 3"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
        {R"("\udc00")", "invalid unicode code point at line 1 column 7"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"1e999", "number out of range at line 1 column 5"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {std::string(129, '['), "recursion limit exceeded at line 1 column 129"},
    };
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(text);
        const auto read = read_json_value(text);
        EXPECT_EQ(read ? "ok" : read.error(), error);
    }
}

}  // namespace
}  // namespace zp::platform
