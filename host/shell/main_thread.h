#pragma once
// Runs work on the GTK main loop from any thread.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/exit_signal.h"

namespace zp::shell {

// Runs the function on the main loop: at once when called while the main
// loop runs on this thread, otherwise queued for its next turn. Once the main
// loop has ended (close_main_queue), work from other threads is dropped: it
// would never run, and must never run on the caller's thread instead.
void run_on_main(std::function<void()> work);

// Called on the main thread once its loop has ended.
void close_main_queue();

// From a worker thread: starts something on the main loop that answers later
// (a dialog's response, say) and waits for that answer. start runs on the main
// loop and must call the answer it is given once. When the program ends
// first, the wait ends with nothing, whether start ran or not; a late answer
// is then ignored, so that exit never waits on a main loop that no longer
// runs. The shell's own two waits end their own way instead: the browser
// opener waits at most 30 seconds, and the save picker's close_all answers
// every wait it holds.
template <class T>
std::optional<T> wait_for_main_loop(platform::ExitSignal& exit, std::function<void(std::function<void(T)>)> start) {
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::optional<T> answer;
        void finish(std::optional<T> value) {
            {
                std::lock_guard lock(mutex);
                if (finished) return;
                finished = true;
                answer = std::move(value);
            }
            done.notify_all();
        }
    };
    auto state = std::make_shared<State>();
    auto registration = exit.on_exit([state] { state->finish(std::nullopt); });
    run_on_main([state, start = std::move(start)] { start([state](T value) { state->finish(std::move(value)); }); });
    std::unique_lock lock(state->mutex);
    state->done.wait(lock, [&] { return state->finished; });
    return std::move(state->answer);
}

}  // namespace zp::shell
