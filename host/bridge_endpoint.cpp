#include "host/bridge_endpoint.h"

#include "platform/json_depth.h"
#include "platform/json_text.h"
#include "platform/utf8.h"
#include "platform/uuid.h"

namespace zp {
namespace {

// A text as a JSON string; texts from disk may hold bytes that are not
// UTF-8, which become U+FFFD so they never break the reply.
void append_json_string(std::string& out, const std::string& text) {
    if (platform::check_utf8(text))
        out += platform::json_string(text);
    else
        out += platform::json_string(platform::lossy_utf8(text));
}

// The compact JSON text of a value, as the JSON library writes it, with
// its texts escaped by the fast escaper: the library's own escaping goes a
// character at a time, and a library's answer is megabytes of text.
void append_json(std::string& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::string:
            append_json_string(out, value.get_ref<const std::string&>());
            return;
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& item : value) {
                if (!first) out += ',';
                first = false;
                append_json(out, item);
            }
            out += ']';
            return;
        }
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, item] : value.items()) {
                if (!first) out += ',';
                first = false;
                append_json_string(out, key);
                out += ':';
                append_json(out, item);
            }
            out += '}';
            return;
        }
        default:
            out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

// About how long the value's JSON text is, so that the reply is made in one
// piece instead of being copied as it grows. A text is counted with room for
// escapes (a record's own JSON quotes every key): room left unwritten costs
// nothing, while a reply that outgrew its room would be copied whole into
// twice the memory, which at start-up is memory the process has never
// touched and costs the most.
std::size_t json_size_hint(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string: {
            const std::size_t size = value.get_ref<const std::string&>().size();
            return size + size / 8 + 2;
        }
        case Json::value_t::array: {
            std::size_t size = 2;
            for (const auto& item : value) size += json_size_hint(item) + 1;
            return size;
        }
        case Json::value_t::object: {
            std::size_t size = 2;
            for (const auto& [key, item] : value.items()) size += key.size() + 4 + json_size_hint(item);
            return size;
        }
        default:
            return 24;
    }
}

}  // namespace

std::string with_sender_token(std::string script, const std::string& token) {
    static constexpr std::string_view placeholder = "__ZELTO_BRIDGE_SENDER__";
    for (auto at = script.find(placeholder); at != std::string::npos; at = script.find(placeholder, at + token.size()))
        script.replace(at, placeholder.size(), token);
    return script;
}

BridgeEndpoint::BridgeEndpoint(const Services& services, std::function<std::optional<std::string>()> destroy_window,
                               std::string sender_token)
    : services_(services), destroy_window_(std::move(destroy_window)), sender_token_(std::move(sender_token)) {}

std::string BridgeEndpoint::encode(const Answer& answer) {
    std::string reply;
    if (!answer) {
        reply = R"({"error":)";
        append_json_string(reply, answer.error());
        reply += R"(,"ok":false})";
        return reply;
    }
    reply.reserve(json_size_hint(*answer) + 32);
    reply = R"({"ok":true,"value":)";
    append_json(reply, *answer);
    reply += '}';
    return reply;
}

void BridgeEndpoint::handle(const std::string& message, std::function<void(std::string)> deliver, BulkTexts bulk) {
    try {
        dispatch(message, deliver, bulk);
    } catch (const Json::exception&) {
        deliver(encode(fail("malformed bridge message")));
    }
}

namespace {

// Puts the call's long argument texts (the message's own "bulk" object and
// those taken out of it by the transport) among its arguments. False when
// one is not a text or names an argument the call also gives in "args".
bool add_bulk_texts(const Json& message, Json& args, BridgeEndpoint::BulkTexts& taken) {
    const auto add = [&args](const std::string& name, Json text) {
        if (!args.is_object() || args.contains(name)) return false;
        args[name] = std::move(text);
        return true;
    };
    if (const auto bulk = message.find("bulk"); bulk != message.end()) {
        if (!bulk->is_object()) return false;
        for (auto& [name, text] : bulk->items()) {
            if (!text.is_string() || !add(name, text)) return false;
        }
    }
    for (auto& [name, text] : taken) {
        if (!add(name, Json(std::move(text)))) return false;
    }
    return true;
}

}  // namespace

void BridgeEndpoint::dispatch(const std::string& message, const std::function<void(std::string)>& deliver,
                              BulkTexts& bulk) {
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
            call.args = m.contains("args") ? std::move(m["args"]) : Json::object();
            if (!add_bulk_texts(m, *call.args, bulk)) {
                deliver(encode(fail("malformed bridge message")));
                return;
            }
        }
        call.destroy_window = destroy_window_;
        auto reply = [deliver](Answer answer) { deliver(encode(answer)); };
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
