// A program that ends, the way the shell does, while an asynchronous command
// still runs. Usage: exit_child waiting|stuck
//   waiting: the command waits for an answer that only the exit gives;
//   stuck:   the command ignores the exit and keeps reading the command table
//            (static data) for a minute.
// Ends with status 0 when its end is clean.
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <latch>
#include <mutex>
#include <thread>

#include "host/exit_path.h"
#include "host/router.h"
#include "host/task_pool.h"
#include "platform/exit_signal.h"

int main(int argc, char** argv) {
    if (argc != 2) return 64;
    const bool stuck = std::strcmp(argv[1], "stuck") == 0;
    zp::platform::ExitSignal exit;
    zp::TaskPool pool;
    std::latch started(1);
    const bool posted = pool.post([&] {
        if (stuck) {
            started.count_down();
            const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            std::size_t seen = 0;
            while (std::chrono::steady_clock::now() < end) {
                for (const auto& spec : zp::command_table()) seen += spec.name.size();
            }
            if (seen == 0) std::abort();
            return;
        }
        std::mutex mutex;
        std::condition_variable answered;
        bool done = false;
        auto registration = exit.on_exit([&] {
            std::lock_guard lock(mutex);
            done = true;
            answered.notify_all();
        });
        started.count_down();
        std::unique_lock lock(mutex);
        answered.wait(lock, [&] { return done; });
    });
    if (!posted) return 3;
    started.wait();
    if (!zp::wind_down(exit, pool, std::chrono::milliseconds(300))) zp::end_process_now(0);
    return stuck ? 4 : 0;  // a stuck command must never let wind_down answer true
}
