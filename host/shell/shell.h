#pragma once
// The desktop shell: a GTK window with a web view on the embedded page set.
#include "host/context.h"
#include "platform/result.h"

namespace zp {

namespace drive {
struct GoogleConfig;
}
namespace platform {
class BrowserOpener;
}

// Where the program's Google requests go and what opens the sign-in page.
// Left empty, the build's own Google settings and the system browser; a
// test program points both at a fake Google server.
struct GoogleAccess {
    const drive::GoogleConfig* config = nullptr;
    platform::BrowserOpener* browser = nullptr;
};

// Opens the window and runs the event loop until the window is destroyed.
// Fails with a description when the window or its web view cannot be made.
Result<Unit> run_application(AppContext context, GoogleAccess google = {});

}  // namespace zp
