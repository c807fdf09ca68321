/*
 * Starts the program. It sets up global HTTP and allocator state, builds the application context
 * on a thread with an 8 MiB stack and waits for that thread, then hands the context to
 * run_application. ContextOutcome carries the factory in and the context or a failure text back
 * out; the join orders the two threads' accesses to it. Each failure is printed to standard error
 * and gives exit status 101, and success gives 0.
 */
#include "host/run.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>

#include "host/context.h"
#include "host/shell/shell.h"
#include "platform/allocator_tuning.h"
#include "platform/http_client.h"
#include "platform/os_error.h"

namespace zp {
namespace {

constexpr size_t context_stack_size = 8u * 1024u * 1024u;

struct ContextOutcome {
    AppContext (*make)() = nullptr;
    std::optional<AppContext> context;
    std::string failure;
};

void* context_thread_main(void* arg) {
    auto* outcome = static_cast<ContextOutcome*>(arg);
    try {
        // Exceptions are caught on the thread itself, so that the main thread can report the
        // message after the join.
        outcome->context = outcome->make();
    } catch (const std::exception& e) {
        outcome->failure = e.what();
    } catch (...) {
        outcome->failure = "unknown failure";
    }
    return nullptr;
}

}  // namespace

int run() { return run(generate_context); }

int run(AppContext (*make_context)(), GoogleAccess google) {
    // libcurl is set up before any thread starts.
    platform::http_global_init();
    platform::keep_large_buffers_on_the_heap();
    ContextOutcome outcome;
    outcome.make = make_context;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, context_stack_size);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, context_thread_main, &outcome);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::cerr << "failed to spawn thread: unable to create thread with 8MiB stack: " << platform::os_error_text(rc) << "\n";
        return 101;
    }
    pthread_setname_np(thread, "context-create");
    // Reading outcome only after the join makes the thread's writes visible here.
    pthread_join(thread, nullptr);
    if (!outcome.context) {
        std::cerr << "context creation failed: " << outcome.failure << "\n";
        std::cerr << "The generated application context failed during its creation.\n";
        return 101;
    }

    auto ran = run_application(std::move(*outcome.context), google);
    if (!ran) {
        std::cerr << "error while running Zelto Pennet: " << ran.error() << "\n";
        return 101;
    }
    return 0;
}

}  // namespace zp
