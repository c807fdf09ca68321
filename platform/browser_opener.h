#pragma once
// Opens a web address in the user's default browser. The shell provides the
// real one; tests provide a fake browser that follows the address itself.
#include <string>

#include "platform/result.h"

namespace zp::platform {

class BrowserOpener {
public:
    virtual ~BrowserOpener() = default;
    // Nothing once the browser was asked to open the address (whether it
    // really did is not known), or "Could not open the system browser: ..."
    virtual Result<Unit> open(const std::string& url) = 0;
};

}  // namespace zp::platform
