#pragma once
// How the host ends its own work when the window is gone.
#include <chrono>

#include "host/task_pool.h"
#include "platform/exit_signal.h"

namespace zp {

// How long jobs still running at exit (an export being written, a Drive
// request) get to finish before the process ends without them.
inline constexpr std::chrono::milliseconds exit_bound{3000};

// Stops taking new work, cancels what waits (dialogs answered on the main
// loop, sign-in waits: everything registered with the exit signal), drops the
// asynchronous commands that have not started and gives the running ones up
// to the bound. True when no job runs any more; false means the caller must
// end the process with end_process_now, never tearing down what those jobs use.
bool wind_down(platform::ExitSignal& exit, TaskPool& pool, std::chrono::milliseconds bound = exit_bound);

// Ends the process with the status at once: the standard streams are flushed,
// no static data is destroyed and no worker is joined, so a job still running
// finds nothing torn down under it. Its file writes are atomic, so a job cut
// short leaves the old file (and perhaps a temporary file beside it).
[[noreturn]] void end_process_now(int status);

}  // namespace zp
