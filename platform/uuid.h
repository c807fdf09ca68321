#pragma once
// Random UUIDs (version 4, RFC 4122 variant) from the secure random source,
// written as 36 lower-case characters: 8-4-4-4-12 hexadecimal digits.
#include <string>

namespace zp::platform {

std::string new_uuid_v4();

}  // namespace zp::platform
