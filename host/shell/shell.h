#pragma once
// The desktop shell: a GTK window with a web view on the embedded page set.
#include "host/context.h"
#include "platform/result.h"

namespace zp {

// Opens the window and runs the event loop until the window is destroyed.
// Fails with a description when the window or its web view cannot be made.
Result<Unit> run_application(AppContext context);

}  // namespace zp
