#include "drive/oauth_callback.h"

#include <map>

#include "platform/form_encoding.h"

namespace zp::drive {
namespace {

constexpr std::size_t kRequestLineLimit = 8192;
// How long one connection may take to send its request line.
constexpr std::chrono::seconds kConnectionReadBound{3};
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

Result<OAuthCallback> wait_for_oauth_callback(platform::LoopbackListener& listener, const std::string& state,
                                              platform::SteadyTime deadline, const std::atomic<bool>* stop) {
    struct CloseOnReturn {
        platform::LoopbackListener& l;
        ~CloseOnReturn() { l.close(); }
    } close_listener{listener};

    for (;;) {
        auto accepted = listener.accept_until(deadline, stop);
        if (!accepted) return accepted.take_error();
        if (!*accepted) {
            if (stop && stop->load()) return fail("Google sign-in was stopped");
            return fail("Google sign-in timed out");
        }
        platform::LoopbackConnection browser = std::move(**accepted);
        auto bytes = browser.read_first_line(kRequestLineLimit, std::chrono::steady_clock::now() + kConnectionReadBound);
        std::optional<std::map<std::string, std::string>> query;
        if (bytes) query = query_of_request(*bytes);
        if (!query || !query->contains("state")) {
            // Not the redirect (nothing sent, an icon, a stray page): keep waiting for it.
            if (query) answer_browser(browser, callback_failure_answer(kNotForThisSignIn));
            continue;
        }
        if ((*query)["state"] != state) {
            answer_browser(browser, callback_failure_answer(kNotForThisSignIn));
            return fail("Google sign-in validation failed");
        }
        auto code = query->find("code");
        if (code == query->end()) {
            answer_browser(browser, callback_failure_answer("The sign-in was cancelled or access was denied."));
            return fail("Google sign-in was cancelled or denied");
        }
        return OAuthCallback{std::move(browser), code->second};
    }
}

}  // namespace zp::drive
