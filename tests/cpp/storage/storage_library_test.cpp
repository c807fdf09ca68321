// Book files and the library commands: save, load, delete and the legacy file.
#include <gtest/gtest.h>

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
                                 std::string("../a"), std::string("a b"), std::string("caf\xC3\xA9")}) {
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
             write_sealed("good.zpb", kRecord);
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
