#pragma once
// The browser's redirect back to the program at the end of a Google sign-in,
// received on the loopback listener.
#include <atomic>
#include <string>
#include <string_view>

#include "platform/loopback_listener.h"
#include "platform/result.h"

namespace zp::drive {

// The browser's connection, held open until the sign-in knows what to tell
// it, and the authorization code it brought.
struct OAuthCallback {
    platform::LoopbackConnection browser;
    std::string code;
};

// Waits until the deadline for the redirect that carries this sign-in's
// state. Connections are read side by side, each for at most a few seconds,
// so an idle one never delays the browser's; the deadline ends the wait
// whatever is still arriving. A connection whose request carries no state at
// all (an icon request, a connection that sends nothing) is answered with a
// failure page and the wait goes on. A wrong state ends the wait with "Google sign-in validation
// failed", a right state without a code (the user refused) with "Google
// sign-in was cancelled or denied"; both get a failure page. Nothing by the
// deadline: "Google sign-in timed out". The listener is closed on return.
Result<OAuthCallback> wait_for_oauth_callback(platform::LoopbackListener& listener, const std::string& state,
                                              platform::SteadyTime deadline, const std::atomic<bool>* stop);

// What the browser is shown: the fixed 107-byte page once the program is
// connected, or a 400 page that says the sign-in did not complete.
std::string callback_success_answer();
std::string callback_failure_answer(std::string_view message);
// Writes an answer and closes the connection; a browser that went away is no failure.
void answer_browser(platform::LoopbackConnection& browser, const std::string& answer);

}  // namespace zp::drive
