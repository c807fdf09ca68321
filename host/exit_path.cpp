/*
 * Carries out the two exit steps: cancel waits and bound the pool's stop, or end at once without
 * teardown.
 */
#include "host/exit_path.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace zp {

bool wind_down(platform::ExitSignal& exit, TaskPool& pool, std::chrono::milliseconds bound) {
    // Triggered before the pool stops so that jobs blocked on registered waits wake up and can end
    // within the bound.
    exit.trigger();
    return pool.stop(bound);
}

void end_process_now(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // std::_Exit runs no atexit handlers or static destructors, hence the flushes before it.
    std::_Exit(status);
}

}  // namespace zp
