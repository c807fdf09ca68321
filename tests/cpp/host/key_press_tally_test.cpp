// The window's count of the keys it took for the page: a press the engine
// hands back to the window after the page is done with it is not counted
// twice, while every press the author made is.
#include <gtest/gtest.h>

#include "host/shell/key_press_tally.h"

namespace zp::shell {
namespace {

constexpr std::uint32_t kShift = 0xffe1, kControl = 0xffe3, kEnd = 0xff57, kLetterA = 0x41, kSmallA = 0x61;

TEST(KeyPressTally, CountsEachPressOnceThoughTheEngineHandsUnusedOnesBack) {
    struct Case {
        const char* name;
        std::vector<KeyPress> presses;  // in the order the window sees them
        unsigned long expected;
    };
    const KeyPress shift{100, kShift, 50, 0}, big_a{109, kLetterA, 38, 1};
    const KeyPress control{300, kControl, 37, 0}, end{308, kEnd, 115, 4};
    const std::vector<Case> cases = {
        {"plain letters", {{1, kSmallA, 38, 0}, {2, kSmallA, 38, 0}, {3, kSmallA, 38, 0}}, 3},
        // Shift+A then Ctrl+End: each lone modifier comes back once the page has taken it.
        {"modified keys", {shift, big_a, control, end, shift, control}, 4},
        // The same key at another time is another press; the same press with
        // other modifiers is another press too.
        {"repeats of a key", {{5, kSmallA, 38, 0}, {6, kSmallA, 38, 0}, {6, kSmallA, 38, 1}}, 3},
    };
    for (const auto& c : cases) {
        KeyPressTally tally;
        for (const auto& press : c.presses) tally.note(press);
        EXPECT_EQ(tally.count(), c.expected) << c.name;
    }
}

TEST(KeyPressTally, KnowsAPressHandedBackBehindManyTypedMeanwhile) {
    KeyPressTally tally;
    const KeyPress shift{1, kShift, 50, 0};
    tally.note(shift);
    for (std::uint32_t t = 2; t < 50; ++t) tally.note({t, kSmallA, 38, 0});
    EXPECT_FALSE(tally.note(shift));
    EXPECT_EQ(tally.count(), 49u);

    // A new page starts from nothing.
    tally.reset();
    EXPECT_TRUE(tally.note(shift));
    EXPECT_EQ(tally.count(), 1u);
}

}  // namespace
}  // namespace zp::shell
