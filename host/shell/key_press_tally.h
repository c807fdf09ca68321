#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zp::shell {

// One key press as the window receives it.
struct KeyPress {
    std::uint32_t time = 0;  // the X server's time of the press, in ms
    std::uint32_t keyval = 0;
    std::uint16_t keycode = 0;
    std::uint32_t state = 0;  // the modifiers held
    bool operator==(const KeyPress&) const = default;
};

// Counts the key presses the web view takes for the page. The web engine
// hands a press the page did not use (a lone Shift or Ctrl, for one) back to
// the window once the page is done with it, and the view sees it a second
// time: a copy with the same time, key and modifiers. Such a repeat is not
// counted again, so the count matches the keydown events the page gets.
class KeyPressTally {
public:
    // Counts the press unless it repeats one counted lately; answers whether it counted.
    bool note(const KeyPress& press);
    unsigned long count() const { return count_; }
    void reset();

private:
    // A handed-back press comes once the page has taken it, behind the
    // presses typed meanwhile that still wait for the page.
    static constexpr std::size_t kRemembered = 64;
    std::array<KeyPress, kRemembered> recent_{};
    std::size_t next_ = 0;
    std::size_t remembered_ = 0;
    unsigned long count_ = 0;
};

}  // namespace zp::shell
