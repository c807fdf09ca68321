/*
 * Remembers up to the last 64 counted presses in a ring. A press is counted only when no
 * remembered press equals it in every field.
 */
#include "host/shell/key_press_tally.h"

#include <algorithm>

namespace zp::shell {

bool KeyPressTally::note(const KeyPress& press) {
    const auto end = recent_.begin() + static_cast<std::ptrdiff_t>(remembered_);
    // Only the filled part of the ring is searched, so entries left from before a reset never
    // match.
    if (std::find(recent_.begin(), end, press) != end) return false;
    recent_[next_] = press;
    next_ = (next_ + 1) % kRemembered;
    remembered_ = std::min(remembered_ + 1, kRemembered);
    ++count_;
    return true;
}

void KeyPressTally::reset() {
    next_ = 0;
    remembered_ = 0;
    count_ = 0;
}

}  // namespace zp::shell
