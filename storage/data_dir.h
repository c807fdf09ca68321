#pragma once
// The program's application data directory.
#include <filesystem>

#include "platform/result.h"

namespace zp::storage {

inline constexpr char kApplicationIdentifier[] = "dad.azudoviveru.zevudod";

// The user's data home (XDG_DATA_HOME, or ~/.local/share) joined with the
// application identifier; nothing is created. "unknown path" when the data
// home cannot be found.
Result<std::filesystem::path> application_data_dir_path();

}  // namespace zp::storage
