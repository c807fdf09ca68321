#pragma once
// Error texts for failed system calls: the system's message for the error
// number followed by " (os error N)", e.g. "No such file or directory (os error 2)".
#include <string>
#include <system_error>

namespace zp::platform {

std::string os_error_text(int error_number);
std::string os_error_text(const std::error_code& error);

}  // namespace zp::platform
