#pragma once
// The host's end of the page bridge, apart from how messages travel: command
// calls, the close-request listeners and the close hold.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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

    // Long texts of a command call's arguments, by argument name. The bridge
    // script sends each argument text of 64 Ki characters or more beside the
    // call's arguments, in the message's "bulk" object, so that the message's
    // JSON stays small; a transport that can read that object's texts
    // directly passes them here instead, taken out of the message.
    using BulkTexts = std::vector<std::pair<std::string, std::string>>;

    // Handles one message from the page. The reply text (a JSON object with
    // "ok" and "value" or "error") goes to deliver exactly once, possibly later
    // and from a worker thread.
    void handle(const std::string& message, std::function<void(std::string)> deliver, BulkTexts bulk = {});

    using Clock = std::chrono::steady_clock;

    // How long the page may leave a close request untaken before the next
    // request closes the window without it.
    static constexpr Clock::duration kCloseUntakenLimit = std::chrono::seconds(1);

    // A close request reached the window. When the page listens, the close is
    // held and the answer is the token with which the page must be asked (its
    // listeners may then let the close go on by answering with that token).
    // Nothing: let the window close. The request counts as untaken until the
    // page's script reports that it took it ("close-taken" with its token).
    std::optional<std::string> hold_close(Clock::time_point now = Clock::now());
    // Since when the page has left a close request it was asked untaken:
    // its script has not run since (it is busy in a long task). Nothing when
    // it took every one.
    std::optional<Clock::time_point> close_untaken_since() const;
    // The page was replaced or its process died: nothing listens any more.
    void page_gone();

    int close_listeners() const { return listeners_; }

    static std::string encode(const Answer& answer);

private:
    void dispatch(const std::string& message, const std::function<void(std::string)>& deliver, BulkTexts& bulk);

    const Services& services_;
    std::function<std::optional<std::string>()> destroy_window_;
    std::atomic<int> listeners_{0};
    mutable std::mutex mutex_;
    std::string close_token_;  // of the close request the page was asked about
    // The close requests the page was asked and has not taken yet, oldest
    // first, with when each was asked.
    std::vector<std::pair<std::string, Clock::time_point>> untaken_closes_;
    const std::string sender_token_;
};

// The bridge script with its sender-token placeholder replaced by the token.
std::string with_sender_token(std::string script, const std::string& token);

}  // namespace zp
