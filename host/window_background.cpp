/*
 * Turns a colour into the "#rrggbb" line kept in the shell's file and back, and reads and writes
 * that file. Reading runs the file's text through the parser, so a file with any other content
 * counts as no colour. Writing formats the colour, creates the folder as private directories and
 * replaces the file atomically.
 */
#include "host/window_background.h"

#include "platform/atomic_write.h"
#include "platform/hex_digit.h"
#include "platform/private_directories.h"
#include "platform/read_file.h"

namespace zp {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::optional<Rgb> parse_window_background(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    // After trimming, only a '#' and six hex digits pass: " #1A2b3C\n" is accepted, "#abc" is not.
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    Rgb colour{};
    for (size_t i = 0; i < 3; ++i) {
        int hi = platform::hex_digit(text[1 + 2 * i]);
        int lo = platform::hex_digit(text[2 + 2 * i]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // Each pair of digits is one channel. For "#1a2b3c" red is 1 * 16 + 10 = 26.
        colour[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return colour;
}

std::string format_window_background(const Rgb& colour) {
    static const char hex[] = "0123456789abcdef";
    std::string out = "#";
    for (auto channel : colour) {
        out += hex[channel >> 4];
        out += hex[channel & 15];
    }
    // The line end is stored in the file, and the parser trims it off again.
    return out + "\n";
}

std::optional<Rgb> read_window_background(const std::filesystem::path& file) {
    auto text = platform::read_whole_file(file);
    if (!text) return std::nullopt;
    return parse_window_background(*text);
}

std::optional<std::string> write_window_background(const std::filesystem::path& file, const Rgb& colour) {
    // A folder that cannot be made is answered with its error text, and nothing is written.
    if (auto made = platform::create_private_directories(file.parent_path()); !made) return made.error();
    if (auto written = platform::write_file_atomically(file, format_window_background(colour)); !written) {
        return written.error();
    }
    return std::nullopt;
}

}  // namespace zp
