#include "platform/os_error.h"

#include <cstring>

namespace zp::platform {

std::string os_error_text(int error_number) {
    char buffer[256];
    // GNU strerror_r may answer a static text instead of filling the buffer.
    const char* message = strerror_r(error_number, buffer, sizeof buffer);
    return std::string(message) + " (os error " + std::to_string(error_number) + ")";
}

std::string os_error_text(const std::error_code& error) { return os_error_text(error.value()); }

}  // namespace zp::platform
