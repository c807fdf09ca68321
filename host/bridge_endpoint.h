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
    // answers an error text when it cannot. When sender_token is not empty,
    // only messages carrying it as "sender" are answered (the program puts it
    // into the bridge script of its main frame only, so other frames cannot
    // call commands).
    BridgeEndpoint(const Services& services, std::function<std::optional<std::string>()> destroy_window,
                   std::string sender_token = {});

    static constexpr int kMaxCloseListeners = 1 << 20;

    // Handles one message from the page. The reply text (a JSON object with
    // "ok" and "value" or "error") goes to deliver exactly once, possibly later
    // and from a worker thread.
    void handle(const std::string& message, std::function<void(std::string)> deliver);

    // A close request reached the window. When the page listens, the close is
    // held and the answer is the token with which the page must be asked (its
    // listeners may then let the close go on by answering with that token).
    // Nothing: let the window close.
    std::optional<std::string> hold_close();
    // The page was replaced or its process died: nothing listens any more.
    void page_gone();

    int close_listeners() const { return listeners_; }

    static std::string encode(const Answer& answer);

private:
    void dispatch(const std::string& message, const std::function<void(std::string)>& deliver);

    const Services& services_;
    std::function<std::optional<std::string>()> destroy_window_;
    std::atomic<int> listeners_{0};
    std::mutex mutex_;
    std::string close_token_;  // of the close request the page was asked about
    const std::string sender_token_;
};

// The bridge script with its sender-token placeholder replaced by the token.
std::string with_sender_token(std::string script, const std::string& token);

}  // namespace zp
