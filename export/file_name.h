#pragma once
// The file name proposed for an export, made from the manuscript's title.
#include <cstddef>
#include <string>
#include <string_view>

namespace zp::exporting {

// The title's first `limit` characters (Unicode scalar values), each control
// character (U+0000 to U+001F, U+007F to U+009F) and each of < > : " / \ | ? *
// replaced by "_". Invalid UTF-8 counts as U+FFFD.
std::string sanitize_export_file_name(std::string_view title, std::size_t limit);

// The proposed "{name}.{extension}": the cleaned first 120 characters of the
// title, trimmed of white space and of full stops at its start (a name starting
// with "." is a hidden file), "Untitled book" when nothing is left; cut at
// a character boundary so that the whole name fits the 255 bytes a Linux file
// name may have.
std::string export_file_name(std::string_view title, std::string_view extension);

}  // namespace zp::exporting
