#pragma once
// Stands in for the system browser in tests: asked to open Google's
// authorization page, it fetches it (on a thread of its own, as a browser
// would not hold the program) and, when the page redirects, follows the
// redirect to the program's loopback callback and keeps the page it was shown.
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/browser_opener.h"

namespace zp::test {

class FakeBrowser : public platform::BrowserOpener {
public:
    // What the browser does at the callback address before the redirect itself.
    enum class Before { nothing, favicon, empty_connection };

    ~FakeBrowser() override;
    Result<Unit> open(const std::string& url) override;

    void set_before(Before before) { before_ = before; }
    // open() fails with this text instead of starting.
    void set_failure(std::string text) { failure_ = std::move(text); }

    // Waits until the browser has done what it was asked.
    void wait();
    std::vector<std::string> opened() const;
    // The raw HTTP answers the program's callback gave the browser, in order.
    std::vector<std::string> callback_pages() const;

private:
    void visit(std::string url);

    Before before_ = Before::nothing;
    std::string failure_;
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
    std::vector<std::string> pages_;
    std::vector<std::thread> threads_;
};

// A TCP connection to 127.0.0.1:port (the descriptor), or -1 when nobody listens.
int connect_loopback(int port);

// Sends the raw bytes to 127.0.0.1:port and answers everything received
// until the server closes (or a 10 s bound). Empty bytes: connect and close.
std::string raw_exchange(int port, const std::string& bytes);

}  // namespace zp::test
