#pragma once
// Opens a web address in the user's default browser through GIO, on the main
// loop (no shell or command interpreter is involved).
#include "platform/browser_opener.h"

namespace zp::shell {

class GioBrowserOpener : public platform::BrowserOpener {
public:
    Result<Unit> open(const std::string& url) override;
};

}  // namespace zp::shell
