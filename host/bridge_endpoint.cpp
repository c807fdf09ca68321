#include "host/bridge_endpoint.h"

#include "platform/uuid.h"

namespace zp {

BridgeEndpoint::BridgeEndpoint(const Services& services, std::function<std::optional<std::string>()> destroy_window)
    : services_(services), destroy_window_(std::move(destroy_window)) {}

std::string BridgeEndpoint::encode(const Answer& answer) {
    Json reply = answer ? Json{{"ok", true}, {"value", *answer}} : Json{{"ok", false}, {"error", answer.error()}};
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
    Json m = Json::parse(message, nullptr, false);
    if (m.is_discarded() || !m.is_object() || !m.contains("kind") || !m["kind"].is_string()) {
        deliver(encode(fail("malformed bridge message")));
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
        auto reply = [deliver](Answer answer) { deliver(encode(answer)); };
        if (!invoke_handler(call, services_, reply)) deliver(encode(fail(not_found_text(call.name))));
        return;
    }
    if (kind == "listen") {
        listeners_ = m.value("count", 0);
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
    deliver(encode(fail("malformed bridge message")));
}

std::optional<std::string> BridgeEndpoint::hold_close() {
    if (listeners_ <= 0) return std::nullopt;
    std::lock_guard lock(mutex_);
    close_token_ = platform::new_uuid_v4();
    return close_token_;
}

void BridgeEndpoint::page_gone() {
    listeners_ = 0;
    std::lock_guard lock(mutex_);
    close_token_.clear();
}

}  // namespace zp
