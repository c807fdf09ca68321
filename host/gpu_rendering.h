#pragma once
// Whether the web view should composite with the GPU. On a machine without a
// GPU device the web engine's GPU path runs on a software rasteriser, which
// costs about a second before the first frame reaches the screen and makes
// typing stutter; drawing on the CPU is then much faster.
#include <filesystem>

namespace zp {

// The folder where the kernel lists the machine's GPU devices.
inline const std::filesystem::path kGpuDeviceFolder = "/dev/dri";

// Whether the folder holds a GPU render node ("renderD…"), the device the
// web engine draws through when it has hardware acceleration.
bool has_gpu_render_node(const std::filesystem::path& device_folder = kGpuDeviceFolder);

}  // namespace zp
