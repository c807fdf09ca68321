#pragma once
// The host's end of the page bridge, apart from how messages travel: command
// calls, the close-request listeners and the close hold.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "host/router.h"

namespace zp {

class BridgeEndpoint {
public:
    // destroy_window queues the destroy of the window on the main loop; it
    // answers an error text when it cannot.
    BridgeEndpoint(const Services& services, std::function<std::optional<std::string>()> destroy_window);

    // Handles one message from the page. The reply text (a JSON object with
    // "ok" and "value" or "error") goes to deliver exactly once, possibly later
    // and from a worker thread.
    void handle(const std::string& message, std::function<void(std::string)> deliver);

    // A close request reached the window. True when the page listens: the close
    // is held and the page must be asked. False: let the window close.
    bool hold_close();
    // The page has run its close listeners.
    void close_dispatched();
    // The page was replaced or its process died: nothing listens any more.
    void page_gone();

    int close_listeners() const { return listeners_; }

    static std::string encode(const Answer& answer);

private:
    void dispatch(const std::string& message, const std::function<void(std::string)>& deliver);

    const Services& services_;
    std::function<std::optional<std::string>()> destroy_window_;
    std::atomic<int> listeners_{0};
    std::atomic<bool> close_pending_{false};
};

}  // namespace zp
