#pragma once
// Runs work on the GTK main loop from any thread.
#include <functional>

namespace zp::shell {

// Runs the function on the main loop: at once when called there, otherwise
// queued for the main loop's next turn.
void run_on_main(std::function<void()> work);

}  // namespace zp::shell
