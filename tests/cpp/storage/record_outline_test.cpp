// Records in outline: long texts shortened to their beginning and end, the
// rest of the record as it stands.
#include <gtest/gtest.h>

#include <string>

#include "platform/answer.h"
#include "storage/record_outline.h"

namespace zp::storage {
namespace {

// A record whose book has one document holding `content` (already written
// as it stands inside a JSON string).
std::string record_with(const std::string& content) {
    return R"({"book":{"id":"book-1","title":"Dune","manuscript":{"items":[{"id":"s-1","type":"scene","content":")" +
           content + R"("}]}},"settings":{"theme":"warm-light"}})";
}

std::string repeated(const std::string& piece, std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += piece;
    return text;
}

TEST(RecordOutline, LongTextsKeepTheirBeginningAndEndWholeCharacters) {
    struct Case {
        const char* what;
        std::string piece;    // repeated (as written in the JSON string) to make the long text
        std::string decoded;  // the piece as the page reads it
    };
    const Case cases[] = {
        {"plain text", "<p>Words of a chapter.</p>", "<p>Words of a chapter.</p>"},
        {"two-byte characters", "\xC3\xA9t\xC3\xA9 ", "\xC3\xA9t\xC3\xA9 "},
        {"four-byte characters", "\xF0\x9F\x93\x96!", "\xF0\x9F\x93\x96!"},
        {"escapes", R"(\u00e9\"\\\n)", "\xC3\xA9\"\\\n"},
        {"a character in two escapes", R"(\ud83d\udcd6x)", "\xF0\x9F\x93\x96x"},
    };
    for (const auto& c : cases) {
        // Long enough to be cut, with a marked beginning and end.
        const std::string content = "BEGIN" + repeated(c.piece, 3 * kOutlineLongText) + "END";
        const std::string outline = outline_record(record_with(content));
        Json record;
        ASSERT_NO_THROW(record = Json::parse(outline)) << c.what;
        // Everything but the long text is as it was.
        EXPECT_EQ(record["book"]["title"], "Dune") << c.what;
        EXPECT_EQ(record["settings"]["theme"], "warm-light") << c.what;
        const std::string shortened = record["book"]["manuscript"]["items"][0]["content"];
        const Json whole = Json::parse(record_with(content))["book"]["manuscript"]["items"][0]["content"];
        const std::string original = whole.get<std::string>();
        // As written in the record: the two parts' lengths, less than a character each.
        const std::size_t rest = record_with("").size();
        EXPECT_LE(outline.size(), rest + kOutlineHead + kOutlineTail) << c.what;
        EXPECT_GT(outline.size(), rest + kOutlineHead + kOutlineTail - 2 * 12) << c.what;
        // Its beginning and its end, each made of whole pieces of the original.
        std::size_t head = 0;
        while (head < shortened.size() && shortened[head] == original[head]) ++head;
        const std::string tail = shortened.substr(head);
        EXPECT_EQ(original.substr(0, 5), "BEGIN") << c.what;
        EXPECT_EQ(original.substr(0, head), shortened.substr(0, head)) << c.what;
        EXPECT_EQ(original.substr(original.size() - tail.size()), tail) << c.what;
        EXPECT_EQ(tail.substr(tail.size() - 3), "END") << c.what;
        EXPECT_GT(head, kOutlineHead / 4) << c.what;
        EXPECT_GT(tail.size(), kOutlineTail / 4) << c.what;
    }
}

TEST(RecordOutline, OtherTextsAreCopiedAsTheyStand) {
    const std::string at_limit = repeated("a", kOutlineLongText);
    const std::string cases[] = {
        record_with("short"),
        record_with(at_limit),
        // A quote escaped inside a text does not end it.
        record_with(R"(say \"hi\")"),
        // Not JSON, and a text left open at the end: kept whole.
        "not a record",
        R"({"book":{"title":")" + repeated("b", 2 * kOutlineLongText),
        "",
    };
    for (const auto& text : cases) EXPECT_EQ(outline_record(text), text);
    // One byte more than the limit is cut.
    EXPECT_LT(outline_record(record_with(at_limit + "a")).size(), record_with(at_limit).size());
}

// A book of several documents: a card shows the last one's text, so the
// others' texts are left empty, and nothing else is changed.
TEST(RecordOutline, OnlyTheLastDocumentKeepsItsText) {
    const std::string chapter = repeated("<p>Words of a chapter.</p>", 4096);
    const std::string notes = repeated("n", 4096);
    const auto scene = [&](const std::string& id, const std::string& content, const std::string& spacing = "") {
        return R"({"id":")" + id + R"(","type":"scene","title":"content","notes":")" + notes + R"(","content")" + spacing +
               ":" + spacing + R"(")" + content + R"("})";
    };
    const std::string last = "<p>The last page.</p>" + chapter;
    // The last document is the last item of type "scene" as the items are
    // walked, wherever its type stands among its keys; a folder after it
    // with a text of its own shows nothing.
    // Texts that end in an escaped backslash, or hold escaped quotes, end
    // where their closing quote is.
    const std::string text = R"({"book":{"id":"book-1","title":"Dune","manuscript":{"items":[)" +
                             scene("s-1", chapter + R"(\\)") + "," + scene("s-2", R"(\"{)" + chapter + R"(}\")", " \n ") + "," +
                             R"({"id":"f-2","type":"folder","content":")" + chapter + R"(","children":[{"content":")" +
                             last + R"(","id":"s-3","title":"content","notes":")" + notes +
                             R"(","type":"scene"}]},{"id":"f-1","type":"folder","content":"","children":[]}]}}})";
    Json record;
    ASSERT_NO_THROW(record = Json::parse(outline_record(text)));
    const Json& items = record["book"]["manuscript"]["items"];
    EXPECT_EQ(items[0]["content"], "");
    EXPECT_EQ(items[1]["content"], "");
    EXPECT_EQ(items[2]["content"], "");
    const Json& shown = items[2]["children"][0];
    EXPECT_EQ(shown["content"], last);
    for (const Json* item : {&items[0], &items[1], &shown}) {
        EXPECT_EQ((*item)["notes"], notes);
        EXPECT_EQ((*item)["title"], "content");
    }
    // A record of one document keeps it as the single-document rule has it.
    const std::string one = record_with(chapter);
    EXPECT_EQ(outline_record(one), one);
}

}  // namespace
}  // namespace zp::storage
