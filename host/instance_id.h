#pragma once
// The name under which the program's one instance for a data folder is known
// on the desktop's session bus: a second start on the same data folder finds
// the first by it and hands over to it.
#include <filesystem>
#include <string>
#include <string_view>

namespace zp {

// The identifier followed by ".f" and 16 hexadecimal digits of the SHA-256 of
// the data folder's path (made absolute and normal, links resolved as far as
// the folder exists), so that each data folder has one instance of its own.
// A valid application id for any identifier made of dotted names.
std::string instance_id(std::string_view identifier, const std::filesystem::path& data_dir);

}  // namespace zp
