#pragma once
// The colour the window shows before the page paints its first frame: the
// page's theme colour from the last run, kept by the shell in a small file of
// its own (losing the file only means one start in the default colour).
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zp {

using Rgb = std::array<std::uint8_t, 3>;

// "#rrggbb" (either letter case, surrounding white space allowed); nothing
// for any other text.
std::optional<Rgb> parse_window_background(std::string_view text);

// "#rrggbb" in lower case, followed by a line end.
std::string format_window_background(const Rgb& colour);

// The remembered colour, or nothing when the file is missing or unreadable.
std::optional<Rgb> read_window_background(const std::filesystem::path& file);

// Remembers the colour (creating the file's folder); errors are answered as text.
std::optional<std::string> write_window_background(const std::filesystem::path& file, const Rgb& colour);

}  // namespace zp
