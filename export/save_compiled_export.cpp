#include "export/save_compiled_export.h"

#include <sys/stat.h>

#include <array>
#include <algorithm>
#include <filesystem>
#include <string_view>

#include "export/file_name.h"
#include "platform/atomic_write.h"
#include "platform/base64.h"
#include "platform/file_name.h"

namespace zp::exporting {
namespace {

constexpr std::array<std::string_view, 10> kExtensions = {"md",  "txt", "csv",  "fdx",  "rtf",
                                                          "doc", "pdf", "opml", "docx", "epub"};

bool file_exists(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

Answer save_compiled_export(platform::SaveFilePicker* picker, const std::string& title, const std::string& extension,
                            const std::string& content_base64) {
    if (std::find(kExtensions.begin(), kExtensions.end(), extension) == kExtensions.end()) {
        return fail("Unsupported export format");
    }
    auto bytes = platform::base64_decode(content_base64);
    if (!bytes) return fail("Invalid export data");
    if (!picker) return fail("Could not open the save dialog: no dialog is available");

    auto chosen = picker->choose_save_path({export_file_name(title, extension), extension});
    if (!chosen) return chosen.take_error();
    if (!*chosen) return Json(false);
    std::filesystem::path path = **chosen;

    // A name typed without an extension gets the format's. The dialog asked
    // about replacing only the name as typed, so a completed name that exists
    // is asked about here; declining is a cancel.
    if (!platform::file_extension(path.filename().string())) {
        path += "." + extension;
        if (file_exists(path) && !picker->confirm_replace(path.string())) return Json(false);
    }
    if (auto written = platform::write_file_atomically(path, *bytes, platform::FileKind::user_document); !written) {
        return written.take_error();
    }
    return Json(true);
}

}  // namespace zp::exporting
