#pragma once

#include "host/shell/shell.h"

namespace zp {

// Builds the application context on a thread of its own, then runs the
// window until it is destroyed. Answers the process's exit status.
int run();

// The same with another context (benchmarks measure the shell on a page of
// their own) and, for tests, another Google (GoogleAccess).
int run(AppContext (*make_context)(), GoogleAccess google = {});

}  // namespace zp
