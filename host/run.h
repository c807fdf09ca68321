#pragma once

namespace zp {

// Builds the application context on a thread of its own, then runs the
// window until it is destroyed. Answers the process's exit status.
int run();

}  // namespace zp
