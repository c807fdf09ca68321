#include "tests/fake_google/fake_browser.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>

namespace zp::test {

int connect_loopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string raw_exchange(int port, const std::string& bytes) {
    const int fd = connect_loopback(port);
    if (fd < 0) return {};
    std::string answer;
    if (!bytes.empty()) {
        // The receive time-out keeps a server that never closes from holding the visit forever:
        // after 10 s recv fails and the bytes read so far are returned. MSG_NOSIGNAL keeps a
        // closed peer from raising SIGPIPE.
        timeval bound{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        char buffer[4096];
        for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, got);
    }
    ::close(fd);
    return answer;
}

FakeBrowser::~FakeBrowser() { wait(); }

Result<Unit> FakeBrowser::open(const std::string& url) {
    if (!failure_.empty()) return fail(failure_);
    std::lock_guard lock(mutex_);
    opened_.push_back(url);
    // The URL is captured by value, because the caller's string may be gone by the time the thread
    // runs.
    threads_.emplace_back([this, url] { visit(url); });
    return Unit{};
}

void FakeBrowser::visit(std::string url) {
    std::smatch m;
    static const std::regex split(R"(http://127\.0\.0\.1:([0-9]+)(/.*))");
    if (!std::regex_match(url, m, split)) return;
    // The page is asked for with the address exactly as given (a client
    // library would re-encode it).
    const std::string page = raw_exchange(std::stoi(m[1]), "GET " + m[2].str() + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                                              m[1].str() + "\r\nConnection: close\r\n\r\n");
    std::smatch l;
    // The status line must be a 302, and Location may follow any number of other headers; icase
    // also matches a lowercase header name.
    static const std::regex redirect(R"(^HTTP/1\.1 302 [^\r]*\r\n(?:[^\r]*\r\n)*?Location: ([^\r]*)\r\n)",
                                     std::regex::icase);
    if (!std::regex_search(page, l, redirect)) return;
    const std::string callback = l[1];
    std::smatch c;
    if (!std::regex_match(callback, c, split)) return;
    const int port = std::stoi(c[1]);
    const std::string host = "Host: 127.0.0.1:" + c[1].str() + "\r\n";
    std::vector<std::string> shown;
    // A favicon answer is kept among the pages, before the callback's own answer; an empty
    // connection's result is dropped.
    if (before_ == Before::favicon) {
        shown.push_back(raw_exchange(port, "GET /favicon.ico HTTP/1.1\r\n" + host + "\r\n"));
    } else if (before_ == Before::empty_connection) {
        raw_exchange(port, "");
    }
    shown.push_back(raw_exchange(port, "GET " + c[2].str() + " HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n"));
    std::lock_guard lock(mutex_);
    for (auto& p : shown) pages_.push_back(std::move(p));
}

void FakeBrowser::wait() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        // The threads are moved out under the lock and joined outside it, because each visit takes
        // the same mutex to store its pages.
        threads.swap(threads_);
    }
    for (auto& t : threads) t.join();
}

std::vector<std::string> FakeBrowser::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

std::vector<std::string> FakeBrowser::callback_pages() const {
    std::lock_guard lock(mutex_);
    return pages_;
}

}  // namespace zp::test
