#include "drive/oauth_callback.h"

#include <map>

#include "platform/form_encoding.h"

namespace zp::drive {
namespace {

constexpr std::size_t kRequestLineLimit = 8192;
// How long one connection may take to send its request line.
constexpr std::chrono::seconds kConnectionReadBound{3};
// The most connections read at once, and how often the stop flag is looked at.
constexpr std::size_t kArrivingLimit = 64;
constexpr std::chrono::milliseconds kStopCheckInterval{50};
constexpr std::chrono::seconds kAnswerWriteBound{3};

constexpr char kNotForThisSignIn[] = "This page was not part of a VuvezUdodaz sign-in.";

// The query pairs of the request line's target; nothing when the bytes hold
// no request line with a target.
std::optional<std::map<std::string, std::string>> query_of_request(std::string_view bytes) {
    auto skip_space = [&](size_t from) {
        while (from < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[from]))) ++from;
        return from;
    };
    const size_t method = skip_space(0);
    size_t end = method;
    while (end < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[end]))) ++end;
    const size_t target_start = skip_space(end);
    if (method == end || target_start >= bytes.size()) return std::nullopt;
    size_t target_end = target_start;
    while (target_end < bytes.size() && !std::isspace(static_cast<unsigned char>(bytes[target_end]))) ++target_end;
    std::string_view target = bytes.substr(target_start, target_end - target_start);
    std::map<std::string, std::string> query;
    const size_t question = target.find('?');
    if (question == std::string_view::npos) return query;
    std::string_view text = target.substr(question + 1);
    text = text.substr(0, text.find('#'));
    // A key given twice keeps its later value.
    for (auto& [key, value] : platform::form_decode_pairs(text)) query[key] = value;
    return query;
}

}  // namespace

std::string callback_success_answer() {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n"
           "<h1>VuvezUdodaz connected</h1><p>You can return to the app.</p>";
}

std::string callback_failure_answer(std::string_view message) {
    const std::string body = "<!doctype html><meta charset=\"utf-8\"><title>Sign-in not completed</title>"
                             "<h1>VuvezUdodaz is not connected</h1><p>" +
                             std::string(message) + "</p><p>You can close this page and return to the app.</p>";
    return "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

void answer_browser(platform::LoopbackConnection& browser, const std::string& answer) {
    (void)browser.write_all(answer, std::chrono::steady_clock::now() + kAnswerWriteBound);
    browser.close();
}

namespace {

// A connection whose request line is still arriving.
struct Arriving {
    platform::LoopbackConnection connection;
    std::string bytes;
    platform::SteadyTime read_by;
};

// How the wait goes on after one connection's request line.
enum class Verdict { keep_waiting, done };

}  // namespace

Result<OAuthCallback> wait_for_oauth_callback(platform::LoopbackListener& listener, const std::string& state,
                                              platform::SteadyTime deadline, const std::atomic<bool>* stop) {
    struct CloseOnReturn {
        platform::LoopbackListener& l;
        ~CloseOnReturn() { l.close(); }
    } close_listener{listener};

    std::vector<Arriving> arriving;
    std::optional<Result<OAuthCallback>> outcome;
    // Judges a connection on the bytes it sent: the redirect ends the wait
    // (with its code, or with the reason it fails); anything else is turned
    // away and the wait goes on.
    auto judge = [&](Arriving& a) {
        auto query = query_of_request(a.bytes);
        if (!query || !query->contains("state")) {
            // Not the redirect (nothing sent, an icon, a stray page): keep waiting for it.
            if (query) answer_browser(a.connection, callback_failure_answer(kNotForThisSignIn));
            return Verdict::keep_waiting;
        }
        if ((*query)["state"] != state) {
            answer_browser(a.connection, callback_failure_answer(kNotForThisSignIn));
            outcome = fail("Google sign-in validation failed");
            return Verdict::done;
        }
        auto code = query->find("code");
        if (code == query->end()) {
            answer_browser(a.connection, callback_failure_answer("The sign-in was cancelled or access was denied."));
            outcome = fail("Google sign-in was cancelled or denied");
            return Verdict::done;
        }
        outcome = OAuthCallback{std::move(a.connection), code->second};
        return Verdict::done;
    };

    // Every connection is read side by side with the others, each within its
    // own short bound, and the sign-in's deadline ends the wait whatever is
    // still arriving.
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (stop && stop->load()) return fail("Google sign-in was stopped");
        if (now >= deadline) return fail("Google sign-in timed out");

        auto wake = std::min(deadline, now + kStopCheckInterval);
        std::vector<int> descriptors{listener.descriptor()};
        for (const auto& a : arriving) {
            descriptors.push_back(a.connection.descriptor());
            wake = std::min(wake, a.read_by);
        }
        const std::vector<bool> ready = platform::wait_for_input(descriptors, wake);

        // Reads what arrived; a connection with its whole request line, one
        // that stopped sending and one past its bound are judged.
        const auto checked = std::chrono::steady_clock::now();
        for (size_t i = 0; i < arriving.size();) {
            Arriving& a = arriving[i];
            bool finished = checked >= a.read_by;
            if (ready[i + 1]) {
                auto more = a.connection.read_available(a.bytes, kRequestLineLimit);
                finished = finished || !more || !*more || a.bytes.find('\n') != std::string::npos ||
                           a.bytes.size() >= kRequestLineLimit;
            }
            if (!finished) {
                ++i;
                continue;
            }
            if (judge(a) == Verdict::done) return std::move(*outcome);
            arriving.erase(arriving.begin() + static_cast<std::ptrdiff_t>(i));
        }
        if (ready[0]) {
            for (;;) {
                auto accepted = listener.accept_pending();
                if (!accepted) return accepted.take_error();
                if (!*accepted) break;
                // Past the limit the oldest connection gives way: a flood of
                // idle connections cannot shut the browser out.
                if (arriving.size() >= kArrivingLimit) arriving.erase(arriving.begin());
                arriving.push_back(Arriving{std::move(**accepted), {}, std::chrono::steady_clock::now() + kConnectionReadBound});
            }
        }
    }
}

}  // namespace zp::drive
