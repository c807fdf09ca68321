/*
 * Opens a URL in the default browser. The GIO launch runs on the main loop, and the calling thread
 * waits on a promise for its result: an empty text means success, otherwise the failure message
 * with the URL masked. If the main loop drops the work, the promise is never set and the 30-second
 * wait ends it.
 */
#include "host/shell/browser_opener_gtk.h"

#include <gio/gio.h>

#include <chrono>
#include <future>
#include <memory>

#include "host/shell/main_thread.h"

namespace zp::shell {
namespace {

// The system's message without the address, which carries the sign-in's state.
std::string without_url(std::string message, const std::string& url) {
    for (size_t at; (at = message.find(url)) != std::string::npos;) message.replace(at, url.size(), "the sign-in page");
    return message;
}

}  // namespace

Result<Unit> GioBrowserOpener::open(const std::string& url) {
    // The promise is shared, so it outlives this call when the wait times out and the work runs
    // later.
    auto outcome = std::make_shared<std::promise<std::string>>();
    auto done = outcome->get_future();
    run_on_main([outcome, url] {
        GError* error = nullptr;
        std::string failure;
        if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
            failure = error ? without_url(error->message, url) : "unknown error";
            // An empty system message still reads as a failure, because an empty text means
            // success below.
            if (failure.empty()) failure = "unknown error";
        }
        if (error) g_error_free(error);
        outcome->set_value(failure);
    });
    // The main loop answers at once unless the program is closing.
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        return fail("Could not open the system browser: the program is closing");
    }
    std::string failure = done.get();
    if (!failure.empty()) return fail("Could not open the system browser: " + failure);
    return Unit{};
}

}  // namespace zp::shell
