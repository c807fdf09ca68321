// Waiting on the main loop from a worker: the answer arrives, or the exit
// ends the wait, also when the main loop never got to start the work.
#include <gtest/gtest.h>
#include <glib.h>

#include <future>
#include <thread>

#include "host/shell/main_thread.h"

namespace zp::shell {
namespace {

// Runs the default main loop on this thread until the future is ready.
template <class T>
T run_loop_until(std::future<T>& future) {
    GMainContext* context = g_main_context_default();
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        g_main_context_iteration(context, FALSE);
    return future.get();
}

TEST(WaitForMainLoop, AnswersWhatTheMainLoopAnswersAndNothingOnceTheProgramEnds) {
    platform::ExitSignal exit;
    auto answered = std::async(std::launch::async, [&] {
        return wait_for_main_loop<int>(exit, [](std::function<void(int)> answer) { answer(42); });
    });
    EXPECT_EQ(run_loop_until(answered), std::optional<int>(42));

    // A dialog left open: the wait ends when the program ends.
    std::promise<void> shown;
    auto open = std::async(std::launch::async, [&] {
        return wait_for_main_loop<int>(exit, [&](std::function<void(int)>) { shown.set_value(); });
    });
    auto was_shown = shown.get_future();
    run_loop_until(was_shown);
    // The loop has ended: work queued from now on never runs, yet the wait ends.
    close_main_queue();
    auto never_started = std::async(std::launch::async, [&] {
        return wait_for_main_loop<int>(exit, [](std::function<void(int)> answer) { answer(7); });
    });
    exit.trigger();
    EXPECT_EQ(open.get(), std::nullopt);
    EXPECT_EQ(never_started.get(), std::nullopt);
}

}  // namespace
}  // namespace zp::shell
