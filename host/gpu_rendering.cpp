/*
 * Scans the device folder for an entry named "renderD…"; a folder that is missing or cannot be
 * read counts as having no GPU.
 */
#include "host/gpu_rendering.h"

#include <string_view>
#include <system_error>

namespace zp {

bool has_gpu_render_node(const std::filesystem::path& device_folder) {
    std::error_code error;
    std::filesystem::directory_iterator entries(device_folder, error);
    if (error) return false;
    // increment(error) instead of ++ so that a failing step sets the error code rather than
    // throwing.
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        if (error) return false;
        if (std::string_view(entries->path().filename().native()).starts_with("renderD")) return true;
    }
    return false;
}

}  // namespace zp
