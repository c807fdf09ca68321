#pragma once
// A strict JSON reader (RFC 8259, the whole text one value, white space only
// around it) whose errors say what went wrong and where reading stopped:
// "{description} at line {line} column {column}", for example
// "missing field `nonce` at line 1 column 40". The position is the line and
// column of the last byte read.
#include <span>
#include <string_view>

#include "platform/answer.h"

namespace zp::platform {

// How a value is named in type errors ("integer `5`", "sequence", ...).
// String contents are left out: a value of the wrong type may hold something private.
std::string describe_json_value(const Json& value);

// Any JSON value. In nested objects a repeated member keeps its last value.
Result<Json> read_json_value(std::string_view text);

enum class JsonFieldType { String, Boolean, U8, Object, Array };

struct JsonField {
    std::string_view name;
    JsonFieldType type;
    bool required;
};

// Reads a text that must hold one JSON object as a record with the given
// fields. Members with other names are ignored. A field that occurs twice, has
// the wrong type, or is required and missing fails the read, as does anything
// that is not such an object ("invalid type: sequence, expected {record_name}").
// Answers an object holding the fields that are present, with checked types.
Result<Json> read_json_record(std::string_view text, std::string_view record_name,
                              std::span<const JsonField> fields);

}  // namespace zp::platform
