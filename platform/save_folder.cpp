/*
 * Answers the first candidate that is non-null, non-empty and an existing folder; a failing check
 * counts as not a folder.
 */
#include "platform/save_folder.h"

#include <filesystem>
#include <system_error>

namespace zp::platform {

std::optional<std::string> save_dialog_folder(const char* documents, const char* home) {
    for (const char* folder : {documents, home}) {
        std::error_code error;
        if (folder && *folder && std::filesystem::is_directory(folder, error)) return std::string(folder);
    }
    return std::nullopt;
}

}  // namespace zp::platform
