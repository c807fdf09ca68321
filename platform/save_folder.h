#pragma once
// The folder a save dialog starts in.
#include <optional>
#include <string>

namespace zp::platform {

// The user's Documents folder when it is set and is a folder, else the home
// folder when that is one, else nothing (the dialog's own default, which may
// be the program's working folder). Either argument may be null.
std::optional<std::string> save_dialog_folder(const char* documents, const char* home);

}  // namespace zp::platform
