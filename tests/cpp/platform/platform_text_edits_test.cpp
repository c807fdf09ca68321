// Text edits counted in UTF-16 units, applied to UTF-8 text.
#include <gtest/gtest.h>

#include "platform/text_edits.h"

namespace zp::platform {
namespace {

// "é" is one unit of two bytes, "€" one unit of three, "😀" two units of four.
const std::string kText = "ab\xC3\xA9" "cd\xE2\x82\xAC" "ef\xF0\x9F\x98\x80" "gh";  // 12 units

std::string applied(const std::string& text, const std::string& edits) {
    auto read = read_text_edits(edits);
    if (!read) return "unreadable: " + read.error();
    std::string out = "left over";
    auto done = apply_text_edits(text, *read, out);
    return done ? out : "refused: " + done.error();
}

TEST(TextEdits, ApplyAtUtf16Positions) {
    const std::pair<std::string, std::string> cases[] = {
        {"[]", kText},
        {R"([[0,0,"X"]])", "X" + kText},
        {R"([[12,0,"X"]])", kText + "X"},
        {R"([[2,1,"e"]])", "abecd\xE2\x82\xAC" "ef\xF0\x9F\x98\x80" "gh"},                 // a two-byte unit
        {R"([[5,1,""],[8,2,"\u00fc"]])", "ab\xC3\xA9" "cdef\xC3\xBC" "gh"},                  // three- and four-byte ones
        {R"([[0,2,"\ud83d\ude00"],[12,0,"!"]])", "\xF0\x9F\x98\x80\xC3\xA9" "cd\xE2\x82\xAC" "ef\xF0\x9F\x98\x80" "gh!"},
        {R"([[1,0,"1"],[1,1,"2"],[3,0,"3"]])", "a12\xC3\xA9" "3cd\xE2\x82\xAC" "ef\xF0\x9F\x98\x80" "gh"},
        {R"([[0,12,""]])", ""},
    };
    for (const auto& [edits, result] : cases) {
        SCOPED_TRACE(edits);
        EXPECT_EQ(applied(kText, edits), result);
    }
}

TEST(TextEdits, RefuseWhatDoesNotFit) {
    const std::string unreadable = std::string("unreadable: ") + kTextEditsUnreadableText;
    const std::string misplaced = std::string("refused: ") + kTextEditsMisplacedText;
    const std::pair<std::string, std::string> cases[] = {
        {"not json", unreadable},
        {R"({"at":1})", unreadable},
        {R"([[1,0]])", unreadable},
        {R"([[-1,0,""]])", unreadable},
        {R"([[1.5,0,""]])", unreadable},
        {R"([[1,0,5]])", unreadable},
        {R"([[4,2,""],[5,0,""]])", unreadable},  // overlapping
        {R"([[3,0,""],[1,0,""]])", unreadable},  // out of order
        {R"([[13,0,""]])", misplaced},            // past the end
        {R"([[11,2,""]])", misplaced},
        {R"([[9,0,"X"]])", misplaced},            // between the halves of the emoji
        {R"([[8,1,"X"]])", misplaced},
    };
    for (const auto& [edits, result] : cases) {
        SCOPED_TRACE(edits);
        EXPECT_EQ(applied(kText, edits), result);
    }
    EXPECT_EQ(applied("a\xFF" "b", R"([[2,0,"X"]])"), misplaced);
}

// Long ASCII runs are crossed many bytes at a time, landing on every position.
TEST(TextEdits, LandOnEveryPositionOfALongRun) {
    const std::string text = std::string(37, 'a') + "\xC3\xA9" + std::string(29, 'b');
    for (std::size_t at = 0; at <= 67; ++at) {
        SCOPED_TRACE(at);
        std::string expected = text;
        const std::size_t byte = at <= 37 ? at : at + 1;
        expected.insert(byte, "|");
        EXPECT_EQ(applied(text, "[[" + std::to_string(at) + ",0,\"|\"]]"), expected);
    }
}

}  // namespace
}  // namespace zp::platform
