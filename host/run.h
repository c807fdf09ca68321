#pragma once

namespace zp {

// Builds the application context on a thread of its own, then runs the
// window until it is destroyed. Answers the process's exit status.
int run();

struct AppContext;
// The same with another context: benchmarks measure the shell on a page of their own.
int run(AppContext (*make_context)());

}  // namespace zp
