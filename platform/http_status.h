#pragma once
// HTTP status codes as the failure texts show them: the number, one space and
// the registered reason phrase ("403 Forbidden"), or "<unknown status code>"
// for a number without one ("599 <unknown status code>").
#include <string>

namespace zp::platform {

std::string http_status_text(long status);

}  // namespace zp::platform
