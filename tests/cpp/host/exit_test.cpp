// The end of the host's work at exit: the exit signal's cancels, the pool's
// stop with its bound, the router refusing new work, and whole processes that
// end while an asynchronous command still runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <latch>

#include "host/exit_path.h"
#include "host/router.h"
#include "host/task_pool.h"
#include "platform/exit_signal.h"

extern char** environ;

namespace zp {
namespace {

using namespace std::chrono_literals;

TEST(ExitSignal, CancelsWhatWaitsOnceAndOnlyWhatStillWaits) {
    platform::ExitSignal exit;
    int waiting = 0, withdrawn = 0, late = 0, reentrant = 0;
    auto kept = exit.on_exit([&] { ++waiting; });
    { auto gone = exit.on_exit([&] { ++withdrawn; }); }
    // A cancel that ends its wait at once, on this thread: the wait's
    // registration is withdrawn while the cancels run.
    std::optional<platform::ExitSignal::Registration> own;
    own = exit.on_exit([&] {
        ++reentrant;
        own.reset();
    });
    EXPECT_FALSE(exit.exiting());

    exit.trigger();
    exit.trigger();
    EXPECT_TRUE(exit.exiting());
    // Something that starts to wait after the end has begun is cancelled at once.
    auto after = exit.on_exit([&] { ++late; });
    EXPECT_EQ(std::tuple(waiting, withdrawn, reentrant, late), std::tuple(1, 0, 1, 1));
}

TEST(TaskPoolStop, TakesNothingNewDropsWhatWaitsAndWaitsForWhatRunsUpToTheBound) {
    TaskPool pool(1);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::latch started(1);
    std::atomic<int> ran{0};
    ASSERT_TRUE(pool.post([&] {
        started.count_down();
        released.wait();
        ++ran;
    }));
    started.wait();
    ASSERT_TRUE(pool.post([&] { ++ran; }));  // queued behind the running task

    EXPECT_FALSE(pool.stop(50ms)) << "a running task outlasted the bound";
    EXPECT_FALSE(pool.post([&] { ++ran; }));
    release.set_value();
    EXPECT_TRUE(pool.stop(10s));
    EXPECT_EQ(ran, 1) << "only the task that was running ran";
}

TEST(TaskPoolStop, AnIdlePoolStopsAtOnce) {
    TaskPool pool(2);
    EXPECT_TRUE(pool.stop(0ms));
}

TEST(RouterAtExit, AnAsynchronousCommandAfterTheStopAnswersThatTheProgramCloses) {
    TaskPool pool(1);
    Services services;
    services.pool = &pool;
    ASSERT_TRUE(pool.stop(0ms));
    CommandCall call;
    call.name = "sync_google_drive";
    std::optional<Answer> answer;
    EXPECT_TRUE(invoke_handler(call, services, [&](Answer a) { answer = std::move(a); }));
    ASSERT_TRUE(answer);
    ASSERT_FALSE(*answer);
    EXPECT_EQ(answer->error(), "Zelto Pennet is closing");
}

// A process that ends while an asynchronous command runs (see exit_child.cpp).
struct Ended {
    bool exited = false;
    int status = -1;
};

Ended run_child(const char* mode) {
    char* argv[] = {const_cast<char*>(ZP_EXIT_CHILD), const_cast<char*>(mode), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, ZP_EXIT_CHILD, nullptr, nullptr, argv, environ) != 0) return {};
    // A child that hangs is ended after a generous while, and the test fails.
    int status = 0;
    for (int waited = 0; waited < 600; ++waited) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return {WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
        ::usleep(100000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return {};
}

TEST(ProcessExit, EndsCleanlyWhileAnAsynchronousCommandRuns) {
    // "waiting": the command waits for something the exit cancels (a dialog).
    // "stuck": the command ignores the exit and keeps using the program's
    // static data; the process must end without tearing that down under it.
    for (const char* mode : {"waiting", "stuck"}) {
        SCOPED_TRACE(mode);
        const Ended end = run_child(mode);
        EXPECT_TRUE(end.exited) << "the process crashed or hung";
        EXPECT_EQ(end.status, 0);
    }
}

}  // namespace
}  // namespace zp
