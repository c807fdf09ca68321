#pragma once
// A native save-file dialog. The shell provides the real one; tests provide a fake.
#include <optional>
#include <string>

#include "platform/result.h"

namespace zp::platform {

struct SaveFileRequest {
    std::string proposed_name;  // the file name the dialog proposes, "{name}.{extension}"
    std::string extension;      // the one file type offered, without a dot
};

class SaveFilePicker {
public:
    virtual ~SaveFilePicker() = default;
    // Asks where to save; blocks the calling thread (never the main loop's)
    // until the user answers. The chosen path, nothing when the user cancelled
    // (or the window went away meanwhile), or an error text when the dialog
    // could not be shown.
    virtual Result<std::optional<std::string>> choose_save_path(const SaveFileRequest& request) = 0;
    // Asks whether an existing file may be replaced; false when the user
    // declines or cannot be asked.
    virtual bool confirm_replace(const std::string& path) = 0;
};

}  // namespace zp::platform
