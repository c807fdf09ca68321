#pragma once
// The name under which the program's one instance for a data folder is known
// on the desktop's session bus: a second start on the same data folder finds
// the first by it and hands over to it.
#include <filesystem>
#include <string>
#include <string_view>

namespace zp {

// For the usual data folder (the one in the data home's default place) the
// identifier itself, which also names the program's desktop entry. For any
// other, the identifier followed by ".f" and 16 hexadecimal digits of the
// SHA-256 of the folder's path, so that each data folder has an instance of
// its own. Paths are compared made absolute and normal, links resolved as far
// as the folders exist.
std::string instance_id(std::string_view identifier, const std::filesystem::path& data_dir,
                        const std::filesystem::path& usual_data_dir);

}  // namespace zp
