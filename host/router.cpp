/*
 * Routes a page call. invoke_handler looks up the command's spec by its exact name, then either
 * runs it on the caller's thread or posts it to the task pool; on both paths the reply is called
 * with the body's answer or with a failure text. run checks the window requirement, takes the
 * arguments through take_arguments, and turns any exception from the body into a failure answer.
 * take_arguments walks the spec's argument list in order and stops at the first problem, with an
 * error text that names the key and the command.
 */
#include "host/router.h"

#include <exception>
#include <memory>

#include "host/task_pool.h"
#include "platform/strict_json.h"

namespace zp {
namespace {

// Example: key "path", command "open" and reason "missing" give: invalid args `path` for command
// `open`: missing.
std::string arg_error(std::string_view key, std::string_view command, const std::string& reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + reason;
}

// Names a JSON value in argument errors: a null argument is a "unit value",
// and a text given where a flag belongs is quoted, so the page sees what it sent.
std::string describe(const Json& v) {
    if (v.is_null()) return "unit value";
    // dump(-1, ...) writes compact JSON with its quotes, and the replace handler substitutes
    // invalid UTF-8 instead of throwing, so the error text can always be built.
    if (v.is_string()) return "string " + v.dump(-1, ' ', false, Json::error_handler_t::replace);
    return platform::describe_json_value(v);
}

Answer run(const CommandSpec& spec, const CommandCall& call, const Services& services) {
    // A command that acts on the calling window is refused before its arguments are read when the
    // calling web view gives no destroy_window.
    if (spec.handle == Handle::calling_window && !call.destroy_window) {
        return fail("current webview is not a WebviewWindow");
    }
    // An argument error is answered as a failure without running the body.
    auto args = take_arguments(spec, call);
    if (!args) return args.take_error();
    // A body that throws answers its failure as text: the call is answered,
    // and the process goes on.
    try {
        return spec.body(CallContext{services, call}, *args);
    } catch (const std::exception& e) {
        return fail(std::string(spec.name) + " failed: " + e.what());
    } catch (...) {
        return fail(std::string(spec.name) + " failed");
    }
}

}  // namespace

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

Result<std::vector<ArgValue>> take_arguments(const CommandSpec& spec, const CommandCall& call) {
    std::vector<ArgValue> values;
    for (const auto& [key, kind] : spec.args) {
        // A bytes payload fails on the first declared key; a command that declares no keys accepts
        // it and its body gets an empty list.
        if (!call.args) {
            return fail(arg_error(key, spec.name,
                                  "command " + std::string(spec.name) + " expected a value for key " +
                                      std::string(key) + " but the IPC call used a bytes payload"));
        }
        const Json& args = *call.args;
        // A value that is not an object, such as an array, counts as having no keys: required keys
        // report missing, and optional ones take their defaults.
        auto it = args.is_object() ? args.find(key) : args.end();
        bool present = it != args.end();
        if (kind == ArgKind::optional_text) {
            if (!present || it->is_null()) {
                values.emplace_back(std::optional<std::string>{});
                continue;
            }
        } else if (kind == ArgKind::optional_flag) {
            if (!present || it->is_null()) {
                values.emplace_back(false);
                continue;
            }
        } else if (!present) {
            return fail(arg_error(key, spec.name,
                                  "command " + std::string(spec.name) + " missing required key " + std::string(key)));
        }
        // Flags accept only JSON booleans: the text "true" gives "invalid type: string "true",
        // expected a boolean".
        if (kind == ArgKind::flag || kind == ArgKind::optional_flag) {
            if (!it->is_boolean()) {
                return fail(arg_error(key, spec.name, "invalid type: " + describe(*it) + ", expected a boolean"));
            }
            values.emplace_back(it->get<bool>());
            continue;
        }
        if (!it->is_string()) {
            return fail(arg_error(key, spec.name, "invalid type: " + describe(*it) + ", expected a string"));
        }
        // The variant alternative records the kind. Text holds a std::string and optional_text
        // holds a filled optional, so a body can tell the two apart by index.
        if (kind == ArgKind::text) {
            values.emplace_back(it->get<std::string>());
        } else {
            values.emplace_back(std::optional<std::string>(it->get<std::string>()));
        }
    }
    return values;
}

bool invoke_handler(const CommandCall& call, const Services& services, Reply reply) {
    const CommandSpec* spec = nullptr;
    // A linear search by exact name; if names repeat, the first entry wins.
    for (const auto& s : command_table()) {
        if (s.name == call.name) {
            spec = &s;
            break;
        }
    }
    if (!spec) return false;
    // Plain commands, and every command when there is no pool, are answered on the caller's thread
    // before this returns.
    if (spec->runs == Runs::plain || !services.pool) {
        reply(run(*spec, call, services));
        return true;
    }
    // The reply is shared so that a refused task can still be answered here.
    auto shared = std::make_shared<Reply>(std::move(reply));
    // The lambda holds its own copy of call; spec points into the command table.
    if (!services.pool->post([spec, call, &services, shared] { (*shared)(run(*spec, call, services)); })) {
        (*shared)(fail(std::string(closing_text)));
    }
    return true;
}

}  // namespace zp
