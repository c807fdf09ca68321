// Book files and the library commands: save, load, delete and the legacy file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "storage/book_files.h"
#include "storage/commands.h"
#include "storage/envelope.h"
#include "tests/cpp/support/storage_fixture.h"

namespace zp::storage {
namespace {

using test::read_text;
using test::shown;
using test::write_text;

constexpr char kRecord[] = R"({"book":{"id":"book-1","title":"Dune"},"settings":{}})";

class LibraryTest : public test::StorageFixture {
protected:
    void SetUp() override { ASSERT_EQ(shown(storage_configured(env)), "true"); }

    void write_sealed(const std::string& name, std::string_view text, std::uint8_t key_version = 1) {
        Envelope envelope = *seal_envelope(text);
        envelope.key_version = key_version;
        write_text(library() / name, envelope_to_json(envelope));
    }
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(library()))
            names.push_back(entry.path().filename());
        return names;
    }
};

TEST_F(LibraryTest, BookIdRule) {
    const std::string longest(128, 'a');
    for (const std::string& id : {std::string("a"), std::string("book-1700000000000"), std::string("A_b-9"), longest}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(shown(save_book(env, id, kRecord, std::nullopt)), "null");
        EXPECT_TRUE(std::filesystem::exists(library() / (id + ".zpb")));
        EXPECT_EQ(shown(delete_book(env, id)), "null");
    }
    for (const std::string& id : {std::string(), longest + "a", std::string("a.b"), std::string("a/b"),
                                 std::string("../a"), std::string("a b"), std::string("caf\xC3\xA9"),
                                 std::string("zelto-book")}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(shown(save_book(env, id, kRecord, std::nullopt)), "error: Invalid book id");
        EXPECT_EQ(shown(delete_book(env, id)), "error: Invalid book id");
    }
    EXPECT_TRUE(listing().empty());
    EXPECT_TRUE(std::filesystem::exists(storage_json()));
}

TEST_F(LibraryTest, SaveReplacesTheFileWithANewSealOfTheExactText) {
    ASSERT_EQ(shown(save_book(env, "book-1", kRecord, "ignored passphrase")), "null");
    const auto first = *envelope_from_json(read_text(library() / "book-1.zpb"));
    ASSERT_EQ(shown(save_book(env, "book-1", "not JSON at all", std::nullopt)), "null");
    const auto second = *envelope_from_json(read_text(library() / "book-1.zpb"));
    EXPECT_NE(first.nonce, second.nonce);
    EXPECT_NE(first.cipher, second.cipher);
    EXPECT_EQ(second.key_version, 1);
    EXPECT_EQ(listing(), std::vector<std::string>{"book-1.zpb"});
    EXPECT_EQ(shown(load_books(env, std::nullopt)), R"(["not JSON at all"])");
}

TEST_F(LibraryTest, SaveOverAFolderFailsWithTheSystemText) {
    std::filesystem::create_directory(library() / "book-1.zpb");
    EXPECT_EQ(shown(save_book(env, "book-1", kRecord, std::nullopt)), "error: Is a directory (os error 21)");
}

TEST_F(LibraryTest, LoadBooksOutcomes) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string answer;
    };
    const Case cases[] = {
        {"empty library", [] {}, "[]"},
        {"only the legacy file", [&] { write_sealed(kLegacyLibraryFileName, "legacy"); }, "[]"},
        {"names that are no book files",
         [&] {
             for (const char* name : {"notes.zpb.bak", "Book.ZPB", ".zpb", "storage.json"}) write_text(library() / name, "x");
         },
         "[]"},
        {"a name that is no book id", [&] { write_sealed("x y.zpb", "spaced"); }, R"(["spaced"])"},
        {"one good, one damaged",
         [&] {
             write_sealed("book-1.zpb", kRecord);
             write_text(library() / "bad.zpb", "damaged");
         },
         Json::array({kRecord}).dump()},
        {"only damaged files",
         [&] {
             write_text(library() / "a.zpb", "damaged");
             write_sealed("b.zpb", "legacy", 0);
             std::filesystem::create_directory(library() / "c.zpb");
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(library());
        std::filesystem::create_directory(library());
        c.arrange();
        std::string expected = c.answer;
        if (expected.empty()) {  // the unreadable files in listing order
            expected = "error: No readable books were found. Unavailable legacy backup: ";
            const auto names = listing();
            for (std::size_t i = 0; i < names.size(); ++i) expected += (i ? ", " : "") + names[i];
        }
        EXPECT_EQ(shown(load_books(env, std::nullopt)), expected);
    }
}

TEST_F(LibraryTest, OddEntriesNamedLikeBooksAreListedAsUnreadableWithoutBeingRead) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> arrange;
    };
    const Case cases[] = {
        {"a named pipe", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a folder", [](const auto& p) { std::filesystem::create_directory(p); }},
        {"a dangling link", [&](const auto& p) { std::filesystem::create_symlink(root / "nowhere", p); }},
        {"a sparse file over the limit",
         [](const auto& p) {
             write_text(p, "");
             std::filesystem::resize_file(p, std::uintmax_t{100} << 30);  // 100 GiB, no disk used
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(library());
        std::filesystem::create_directory(library());
        c.arrange(library() / "odd.zpb");
        EXPECT_EQ(shown(load_books(env, std::nullopt)),
                  "error: No readable books were found. Unavailable legacy backup: odd.zpb");
        write_sealed("book-1.zpb", kRecord);
        EXPECT_EQ(shown(load_books(env, std::nullopt)), Json::array({kRecord}).dump());
        // The same entry in place of the legacy file answers at once: nothing
        // found (the dangling link) or an error of its own.
        c.arrange(library() / kLegacyLibraryFileName);
        const std::string legacy = shown(load_legacy_book(env, std::nullopt));
        EXPECT_TRUE(legacy == "null" || legacy.starts_with("error: ")) << legacy;
    }
}

// A record is only ever given an id under which it is written back to its
// own file or to a new one.
TEST_F(LibraryTest, RecordIdsFollowTheirFiles) {
    const auto record = [](const std::string& book) { return R"({"book":)" + book + R"(,"settings":{}})"; };
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // name, record text
        std::vector<std::string> answer;
    };
    const Case cases[] = {
        {"an id that is its file's name",
         {{"book-1.zpb", record(R"({"id":"book-1","manuscript":{}})")}},
         {record(R"({"id":"book-1","manuscript":{}})")}},
        {"another book's id takes its own file's name",
         {{"victim.zpb", record(R"({"id":"victim"})")}, {"evil.zpb", record(R"({"id":"victim","title":"x"})")}},
         {record(R"({"id":"victim"})"), record(R"({"id":"victim","title":"x","id":"evil"})")}},
        {"an id that is no book id",
         {{"book-5.zpb", record(R"({"id":"../bad"})")}},
         {record(R"({"id":"../bad","id":"book-5"})")}},
        {"an id repeated: the last one counts",
         {{"book-5.zpb", record(R"({"id":"book-5","id":"victim"})")}},
         {record(R"({"id":"book-5","id":"victim","id":"book-5"})")}},
        {"an escaped member name still names the id",
         {{"book-5.zpb", record(R"({"id":"victim"})")}},
         {record(R"({"id":"victim","id":"book-5"})")}},
        {"a book without an id, or an empty one",
         {{"book-5.zpb", record("{}")}, {"book-6.zpb", record(R"({"id":7})")}},
         {record(R"({"id":"book-5"})"), record(R"({"id":7,"id":"book-6"})")}},
        {"a file whose name is no book id keeps a free id of its own",
         {{"x y.zpb", record(R"({"id":"book-9"})")}},
         {record(R"({"id":"book-9"})")}},
        {"a file whose name is no book id and whose id is taken is left out",
         {{"victim.zpb", record(R"({"id":"victim"})")}, {"x y.zpb", record(R"({"id":"victim"})")},
          {"a b.zpb", record(R"({"id":"../x"})")}},
         {record(R"({"id":"victim"})")}},
        {"the legacy library's name is no book id",
         {{"book-5.zpb", record(R"({"id":"zelto-book"})")}, {"book-6.zpb", record(R"({"id":"book-6"})")},
          {"x y.zpb", record(R"({"id":"zelto-book"})")}},
         {record(R"({"id":"zelto-book","id":"book-5"})"), record(R"({"id":"book-6"})")}},
        {"records without a book object, or no JSON, pass as they are",
         {{"book-1.zpb", R"({"settings":{}})"}, {"book-2.zpb", "not JSON"}, {"book-3.zpb", record("[1]")}},
         {R"({"settings":{}})", "not JSON", record("[1]")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(library());
        std::filesystem::create_directory(library());
        for (const auto& [name, text] : c.files) write_sealed(name, text);
        auto answer = load_books(env, std::nullopt);
        ASSERT_TRUE(answer) << answer.error();
        std::vector<std::string> texts = answer->get<std::vector<std::string>>();
        std::vector<std::string> expected = c.answer;
        std::sort(texts.begin(), texts.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(texts, expected);
    }
}

TEST_F(LibraryTest, DeleteBookRemovesADanglingLink) {
    std::filesystem::create_symlink(root / "nowhere", library() / "book-1.zpb");
    EXPECT_EQ(shown(delete_book(env, "book-1")), "null");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(library() / "book-1.zpb")));
    // A link to a file goes itself; the file it points to stays.
    write_text(root / "elsewhere.zpb", "kept");
    std::filesystem::create_symlink(root / "elsewhere.zpb", library() / "book-2.zpb");
    EXPECT_EQ(shown(delete_book(env, "book-2")), "null");
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(library() / "book-2.zpb")));
    EXPECT_EQ(read_text(root / "elsewhere.zpb"), "kept");
}

TEST_F(LibraryTest, DeleteBook) {
    EXPECT_EQ(shown(delete_book(env, "book-1")), "null");
    ASSERT_EQ(shown(save_book(env, "book-1", kRecord, std::nullopt)), "null");
    EXPECT_EQ(shown(delete_book(env, "book-1")), "null");
    EXPECT_TRUE(listing().empty());
    std::filesystem::create_directory(library() / "book-2.zpb");
    EXPECT_EQ(shown(delete_book(env, "book-2")), "error: Is a directory (os error 21)");
}

TEST_F(LibraryTest, LegacyLibraryFile) {
    EXPECT_EQ(shown(load_legacy_book(env, std::nullopt)), "null");
    EXPECT_EQ(shown(delete_legacy_book(env)), "null");

    write_sealed(kLegacyLibraryFileName, "{\"books\":[]}");
    EXPECT_EQ(shown(load_legacy_book(env, std::nullopt)), Json("{\"books\":[]}").dump());
    write_sealed(kLegacyLibraryFileName, "{\"books\":[]}", 0);
    EXPECT_EQ(shown(load_legacy_book(env, std::nullopt)), std::string("error: ") + kRetiredDeviceKeyText);
    write_text(library() / kLegacyLibraryFileName, "{}");
    EXPECT_EQ(shown(load_legacy_book(env, std::nullopt)), "error: missing field `nonce` at line 1 column 2");

    EXPECT_EQ(shown(delete_legacy_book(env)), "null");
    EXPECT_TRUE(listing().empty());
}

std::string metadata_of(const std::string& file_bytes) {
    auto metadata = read_book_metadata(file_bytes);
    return metadata ? metadata->id + " / " + metadata->title : metadata.error();
}

std::string sealed_bytes(std::string_view text) { return envelope_to_json(*seal_envelope(text)); }

TEST(BookMetadata, EachStepAndItsText) {
    const std::pair<std::string, std::string> cases[] = {
        {sealed_bytes(R"({"book":{"id":"book-1","title":"Dune"}})"), "book-1 / Dune"},
        {sealed_bytes(R"({"book":{"id":"book-1","title":""}})"), "book-1 / "},
        {sealed_bytes(R"({"book":{"id":"book-1"}})"), "book-1 / Untitled book"},
        {sealed_bytes(R"({"book":{"id":"book-1","title":5}})"), "book-1 / Untitled book"},
        {"{}", "Unable to read encrypted book metadata"},
        {envelope_to_json(*seal_envelope_with("{}", platform::AesKey{})), "Unable to decrypt encrypted book metadata"},
        {sealed_bytes("{not json"), "Unable to read book metadata"},
        {sealed_bytes("[]"), "Unable to locate book metadata"},
        {sealed_bytes(R"({"book":"x"})"), "Unable to locate book metadata"},
        {sealed_bytes(R"({"book":{"id":5}})"), "Unable to locate book id"},
        {sealed_bytes(R"({"book":{"title":"t"}})"), "Unable to locate book id"},
        {sealed_bytes(R"({"book":{"id":"a b"}})"), "Invalid book id"},
    };
    for (const auto& [bytes, expected] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(metadata_of(bytes), expected);
    }
    // A legacy file is opened with the built-in key too, and fails when it was sealed with another.
    Envelope legacy = *seal_envelope(R"({"book":{"id":"old"}})");
    legacy.key_version = 0;
    EXPECT_EQ(metadata_of(envelope_to_json(legacy)), "old / Untitled book");
}

}  // namespace
}  // namespace zp::storage
