// UTF-8 checks: where the valid prefix ends and how long the bad sequence is.
#include <gtest/gtest.h>

#include "platform/utf8.h"

namespace zp::platform {
namespace {

TEST(Utf8, NamesTheFirstFault) {
    // The index is where the bad sequence starts. Its length counts the leading byte and the
    // continuation bytes read before the fault, so "\xE2\x82" followed by "A" gives 2. Overlong
    // forms, surrogates, values above U+10FFFF and a lone continuation byte fail at their first
    // byte with length 1. A sequence cut off by the end of the text is incomplete, not invalid.
    const std::pair<std::string, std::string> cases[] = {
        {"plain \xC3\xA9 \xF0\x9F\x98\x80", ""},
        {"ab\xFF", "invalid utf-8 sequence of 1 bytes from index 2"},
        {"\xC0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},          // overlong
        {"\xE0\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},      // overlong
        {"\xED\xA0\x80", "invalid utf-8 sequence of 1 bytes from index 0"},      // surrogate
        {"\xF4\x90\x80\x80", "invalid utf-8 sequence of 1 bytes from index 0"},  // above U+10FFFF
        {"x\xE2\x82" "A", "invalid utf-8 sequence of 2 bytes from index 1"},
        {"\xF0\x9F\x98" "A", "invalid utf-8 sequence of 3 bytes from index 0"},
        {"\x80", "invalid utf-8 sequence of 1 bytes from index 0"},
        {"abc\xE2\x82", "incomplete utf-8 byte sequence from index 3"},
        {"\xF0", "incomplete utf-8 byte sequence from index 0"},
    };
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(error);
        const auto checked = check_utf8(text);
        EXPECT_EQ(checked.ok() ? "" : checked.error(), error);
    }
}

TEST(Utf8, LossyTextReplacesEachBadSequenceOnce) {
    EXPECT_EQ(lossy_utf8("caf\xC3\xA9"), "caf\xC3\xA9");
    // Each bad run, including one cut off at the end, becomes exactly one U+FFFD.
    EXPECT_EQ(lossy_utf8("a\xFF" "b\xE2\x82" "c\xE2\x82"), "a\uFFFD" "b\uFFFD" "c\uFFFD");
}

// ASCII runs are skipped many bytes at a time.
TEST(Utf8, FaultsAreFoundAtEveryPositionOfALongRun) {
    // A 0xff byte is placed at each of 100 positions, so faults are found at every offset of the
    // many-byte skip. Replacing it with the two-byte "é" checks that valid sequences at every
    // position still pass.
    for (std::size_t at = 0; at < 100; ++at) {
        SCOPED_TRACE(at);
        std::string text(100, 'a');
        text[at] = '\xff';
        EXPECT_EQ(check_utf8(text).error(), "invalid utf-8 sequence of 1 bytes from index " + std::to_string(at));
        text[at] = 'a';
        text.replace(at, 1, "\xc3\xa9");
        EXPECT_TRUE(check_utf8(text));
    }
}

}  // namespace
}  // namespace zp::platform
