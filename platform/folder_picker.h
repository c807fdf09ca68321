#pragma once
// A native folder picker. The shell provides the real dialog; tests provide a fake.
#include <optional>
#include <string>

namespace zp::platform {

class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    // The chosen folder's path, or nothing when the user cancelled.
    virtual std::optional<std::string> choose_folder() = 0;
};

}  // namespace zp::platform
