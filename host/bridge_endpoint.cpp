#include "host/bridge_endpoint.h"

#include "platform/json_depth.h"
#include "platform/uuid.h"

namespace zp {

std::string with_sender_token(std::string script, const std::string& token) {
    static constexpr std::string_view placeholder = "__ZELTO_BRIDGE_SENDER__";
    for (auto at = script.find(placeholder); at != std::string::npos; at = script.find(placeholder, at + token.size()))
        script.replace(at, placeholder.size(), token);
    return script;
}

BridgeEndpoint::BridgeEndpoint(const Services& services, std::function<std::optional<std::string>()> destroy_window,
                               std::string sender_token)
    : services_(services), destroy_window_(std::move(destroy_window)), sender_token_(std::move(sender_token)) {}

std::string BridgeEndpoint::encode(Answer answer) {
    // The value is moved in, not copied: a library's answer is megabytes.
    Json reply = Json::object();
    reply["ok"] = answer.ok();
    if (answer)
        reply["value"] = std::move(*answer);
    else
        reply["error"] = answer.error();
    // Texts from disk may hold bytes that are not UTF-8; never let them break the reply.
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void BridgeEndpoint::handle(const std::string& message, std::function<void(std::string)> deliver) {
    try {
        dispatch(message, deliver);
    } catch (const Json::exception&) {
        deliver(encode(fail("malformed bridge message")));
    }
}

void BridgeEndpoint::dispatch(const std::string& message, const std::function<void(std::string)>& deliver) {
    // Copying or printing a value nested without bound would exhaust the stack.
    if (!platform::json_depth_within(message)) {
        deliver(encode(fail("malformed bridge message: nested too deeply")));
        return;
    }
    Json m = Json::parse(message, nullptr, false);
    if (m.is_discarded() || !m.is_object() || !m.contains("kind") || !m["kind"].is_string()) {
        deliver(encode(fail("malformed bridge message")));
        return;
    }
    // Only the bridge script the host put into its main frame knows the sender token.
    if (!sender_token_.empty() && m.value("sender", std::string()) != sender_token_) {
        deliver(encode(fail("the host answers only the application's own pages")));
        return;
    }
    const std::string kind = m["kind"];
    if (kind == "invoke") {
        CommandCall call;
        call.name = m.value("command", std::string());
        if (m.value("bytes", false)) {
            call.args.reset();
        } else {
            call.args = m.contains("args") ? m["args"] : Json::object();
        }
        call.destroy_window = destroy_window_;
        auto reply = [deliver](Answer answer) { deliver(encode(std::move(answer))); };
        if (!invoke_handler(call, services_, reply)) deliver(encode(fail(not_found_text(call.name))));
        return;
    }
    if (kind == "listen") {
        // A count of listeners: a small whole number, whatever the page sends.
        const auto count = m.find("count");
        if (count == m.end() || !count->is_number_integer() || *count < 0 || *count > kMaxCloseListeners) {
            deliver(encode(fail("malformed bridge message")));
            return;
        }
        listeners_ = count->get<int>();
        deliver(encode(Json(nullptr)));
        return;
    }
    if (kind == "close-not-prevented") {
        // Honoured only for the close the user asked for: the page cannot close its window by itself.
        std::string token = m.value("token", std::string());
        bool honoured = false;
        {
            std::lock_guard lock(mutex_);
            if (!close_token_.empty() && token == close_token_) {
                close_token_.clear();
                honoured = true;
            }
        }
        if (honoured) destroy_window_();
        deliver(encode(Json(nullptr)));
        return;
    }
    if (kind == "close-taken") {
        // The page's script ran the request: it and every one asked before it
        // (the page runs them in order) are taken.
        std::string token = m.value("token", std::string());
        std::lock_guard lock(mutex_);
        for (auto at = untaken_closes_.begin(); at != untaken_closes_.end(); ++at) {
            if (at->first != token) continue;
            untaken_closes_.erase(untaken_closes_.begin(), at + 1);
            break;
        }
        deliver(encode(Json(nullptr)));
        return;
    }
    deliver(encode(fail("malformed bridge message")));
}

std::optional<std::string> BridgeEndpoint::hold_close(Clock::time_point now) {
    if (listeners_ <= 0) return std::nullopt;
    std::lock_guard lock(mutex_);
    close_token_ = platform::new_uuid_v4();
    untaken_closes_.emplace_back(close_token_, now);
    return close_token_;
}

std::optional<BridgeEndpoint::Clock::time_point> BridgeEndpoint::close_untaken_since() const {
    std::lock_guard lock(mutex_);
    if (untaken_closes_.empty()) return std::nullopt;
    return untaken_closes_.front().second;
}

void BridgeEndpoint::page_gone() {
    listeners_ = 0;
    std::lock_guard lock(mutex_);
    close_token_.clear();
    untaken_closes_.clear();
}

}  // namespace zp
