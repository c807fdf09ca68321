#pragma once
// The command router: matches a page call against the command table, takes its
// arguments and runs the body, answering exactly once.
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/answer.h"
#include "platform/folder_picker.h"
#include "platform/save_file_picker.h"

namespace zp {

namespace platform {
class SecretStore;
class BrowserOpener;
class ExitSignal;
}
namespace drive {
struct GoogleConfig;
}
class TaskPool;

// What the shell hands the router for one call.
struct CommandCall {
    std::string name;
    // The arguments object; nothing when the call carried raw bytes instead.
    std::optional<Json> args = Json::object();
    // Queues the destroy of the calling window; answers an error text when it
    // cannot. Empty when the calling web view has no window of its own.
    std::function<std::optional<std::string>()> destroy_window;
};

// Answers one call; the shell makes it deliver the answer on its main loop.
using Reply = std::function<void(Answer)>;

// The platform services a body may need (the application handle's part).
struct Services {
    std::filesystem::path data_dir;
    const platform::SecretStore* secrets = nullptr;
    platform::FolderPicker* folder_picker = nullptr;
    platform::SaveFilePicker* save_picker = nullptr;
    TaskPool* pool = nullptr;  // runs the asynchronous commands
    const drive::GoogleConfig* google = nullptr;  // nothing: the build's own Google settings
    platform::BrowserOpener* browser = nullptr;   // opens the Google sign-in page
    // Set when the program ends; long waits register their cancel with it.
    platform::ExitSignal* exit_signal = nullptr;
};

enum class ArgKind { text, optional_text, flag, optional_flag };  // optional_flag: absent or null is false
enum class Runs { plain, async };
enum class Handle { application, calling_window, none };

// One taken argument: text, optional text or flag.
using ArgValue = std::variant<std::string, std::optional<std::string>, bool>;

struct CallContext {
    const Services& services;
    const CommandCall& call;
};

struct CommandSpec {
    std::string_view name;
    Runs runs;
    Handle handle;
    std::vector<std::pair<std::string_view, ArgKind>> args;
    using Body = std::function<Answer(const CallContext&, const std::vector<ArgValue>&)>;
    Body body;
};

// The page command set.
std::span<const CommandSpec> command_table();

// Takes the call's arguments in the table's order; the first failure is the
// argument error text.
Result<std::vector<ArgValue>> take_arguments(const CommandSpec& spec, const CommandCall& call);

// True when the name is a command: the call is then answered through reply,
// at once (plain) or from the pool (async). False for any other name; the
// caller answers with not_found_text.
bool invoke_handler(const CommandCall& call, const Services& services, Reply reply);

std::string not_found_text(std::string_view name);

// The answer of an asynchronous command called while the program is ending.
inline constexpr std::string_view closing_text = "Zelto Pennet is closing";

}  // namespace zp
