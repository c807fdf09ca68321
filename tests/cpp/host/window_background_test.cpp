// The remembered window colour: its text form and its file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/window_background.h"
#include "tests/cpp/support/temp_dir.h"

namespace zp {
namespace {

// The cases show what is accepted: surrounding spaces and a trailing newline are ignored, and
// upper-case hex reads as well as lower. They also show what is refused: empty text, five or eight
// digits, no leading '#', a non-hex digit and functional notation. A colour is three byte pairs,
// so "#191b1d" gives 0x19, 0x1b, 0x1d.
TEST(WindowBackground, ReadsOnlyAnRgbHexColour) {
    struct Case {
        const char* text;
        std::optional<Rgb> colour;
    };
    const Case cases[] = {
        {"#191b1d", Rgb{0x19, 0x1b, 0x1d}},
        {"  #FDFBF7\n", Rgb{0xfd, 0xfb, 0xf7}},
        {"", std::nullopt},
        {"#191b1", std::nullopt},
        {"#191b1d1d", std::nullopt},
        {"191b1d1", std::nullopt},
        {"#19xb1d", std::nullopt},
        {"rgb(25, 27, 29)", std::nullopt},
    };
    for (const auto& c : cases) {
        // The streamed text names the failing case in the test output.
        EXPECT_EQ(parse_window_background(c.text), c.colour) << c.text;
    }
    // Formatting writes lower-case hex, two digits per channel, so 0x0f keeps its leading zero,
    // and it ends with a newline.
    EXPECT_EQ(format_window_background({0x0f, 0x17, 0x2a}), "#0f172a\n");
}

TEST(WindowBackground, RemembersTheColourInItsFile) {
    test::TempDir dir;
    // The test creates neither "cache" nor "app", yet the write answers no error and the next read
    // finds the colour.
    auto file = dir.path() / "cache" / "app" / "window-background";
    EXPECT_EQ(read_window_background(file), std::nullopt);
    EXPECT_EQ(write_window_background(file, {0x12, 0x18, 0x16}), std::nullopt);
    EXPECT_EQ(read_window_background(file), (Rgb{0x12, 0x18, 0x16}));

    // A file that holds something other than a colour reads as no colour, not as an error.
    std::ofstream(file, std::ios::trunc) << "not a colour";
    EXPECT_EQ(read_window_background(file), std::nullopt);
}

}  // namespace
}  // namespace zp
