#pragma once
// The export save command: writes the bytes the page compiled where the user
// chooses in a save-file dialog.
#include <string>

#include "platform/answer.h"
#include "platform/save_file_picker.h"

namespace zp::exporting {

// Answers true when the file was written, false when the user cancelled, or
// an error text: "Unsupported export format", "Invalid export data", the
// dialog's failure, or the write's system error.
Answer save_compiled_export(platform::SaveFilePicker* picker, const std::string& title, const std::string& extension,
                            const std::string& content_base64);

}  // namespace zp::exporting
