// Book files and the library commands: save, load, delete and the legacy file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "storage/book_files.h"
#include "storage/book_records.h"
#include "storage/commands.h"
#include "storage/envelope.h"
#include "platform/base64.h"
#include "platform/sha256.h"
#include "platform/text_edits.h"
#include "tests/cpp/support/storage_fixture.h"

namespace zp::storage {
namespace {

using test::read_text;
using test::shown;
using test::write_text;

// Has a book object with id book-1 and a manuscript object, which is what save_book and load_books
// accept for that id.
constexpr char kRecord[] = R"({"book":{"id":"book-1","title":"Dune","manuscript":{"items":[]}},"settings":{}})";

// A record of the book `id`.
std::string record_of(const std::string& id) {
    // Includes the manuscript object because loading leaves out records whose book lacks one.
    return R"({"book":{"id":")" + id + R"(","manuscript":{"items":[]}},"settings":{}})";
}

class LibraryTest : public test::StorageFixture {
protected:
    // Every test starts from configured storage. SetUp fails the test if storage_configured does
    // not answer true.
    void SetUp() override { ASSERT_EQ(shown(storage_configured(env)), "true"); }

    // Seals with the built-in key, then overrides key_version. A version of 0 writes a legacy-form
    // file that needs the device key.
    void write_sealed(const std::string& name, std::string_view text, std::uint8_t key_version = 1) {
        Envelope envelope = *seal_envelope(text);
        envelope.key_version = key_version;
        write_text(library() / name, envelope_to_json(envelope));
    }
    // Lists names in directory order, which is not fixed. Tests use the list only as empty, by
    // size, as a single name, or to build text expected in that same order.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(library()))
            names.push_back(entry.path().filename());
        return names;
    }
};

TEST_F(LibraryTest, BookIdRule) {
    // As the cases show, ids of 1 to 128 characters made of letters, digits, '-' and '_' are
    // accepted. Longer ids, dots, slashes, spaces, non-ASCII letters and zelto-book are refused.
    const std::string longest(128, 'a');
    for (const std::string& id : {std::string("a"), std::string("book-1700000000000"), std::string("A_b-9"), longest}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(shown(save_book(env, id, record_of(id), std::nullopt)), "null");
        // An accepted id becomes the file name id.zpb inside the library folder.
        EXPECT_TRUE(std::filesystem::exists(library() / (id + ".zpb")));
        EXPECT_EQ(shown(delete_book(env, id)), "null");
    }
    for (const std::string& id : {std::string(), longest + "a", std::string("a.b"), std::string("a/b"),
                                 std::string("../a"), std::string("a b"), std::string("caf\xC3\xA9"),
                                 std::string("zelto-book")}) {
        SCOPED_TRACE(id);
        // Refused ids fail before anything is written, for save and delete alike, so the library
        // is still empty afterwards.
        EXPECT_EQ(shown(save_book(env, id, kRecord, std::nullopt)), "error: Invalid book id");
        EXPECT_EQ(shown(delete_book(env, id)), "error: Invalid book id");
    }
    EXPECT_TRUE(listing().empty());
    // storage.json is not in the library listing, and the refused calls leave it in place.
    EXPECT_TRUE(std::filesystem::exists(storage_json()));
}

TEST_F(LibraryTest, SaveReplacesTheFileWithANewSealOfTheExactText) {
    // The passphrase given here still leads to a version 1 file, which a load without a passphrase
    // reads back below.
    ASSERT_EQ(shown(save_book(env, "book-1", kRecord, "ignored passphrase")), "null");
    const auto first = *envelope_from_json(read_text(library() / "book-1.zpb"));
    const std::string changed = R"({"book":{"id":"book-1","manuscript":{"items":[1]}}})";
    ASSERT_EQ(shown(save_book(env, "book-1", changed, std::nullopt)), "null");
    const auto second = *envelope_from_json(read_text(library() / "book-1.zpb"));
    // Each save seals anew with a fresh nonce, keeping one file, and the load returns the second
    // text byte for byte.
    EXPECT_NE(first.nonce, second.nonce);
    EXPECT_NE(first.cipher, second.cipher);
    EXPECT_EQ(second.key_version, 1);
    EXPECT_EQ(listing(), std::vector<std::string>{"book-1.zpb"});
    EXPECT_EQ(shown(load_books(env, std::nullopt)), Json::array({changed}).dump());
}

TEST_F(LibraryTest, SaveOverAFolderFailsWithTheSystemText) {
    std::filesystem::create_directory(library() / "book-1.zpb");
    // Saving over a directory gives the operating system's message for that case.
    EXPECT_EQ(shown(save_book(env, "book-1", kRecord, std::nullopt)), "error: Is a directory (os error 21)");
}

TEST_F(LibraryTest, LoadBooksOutcomes) {
    // Each case builds the library and states load_books' answer. An empty answer stands for the
    // error that names every unreadable entry.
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
             // None of these names counts as a book file: a further extension, an upper-case
             // extension, an empty stem, and storage.json.
             for (const char* name : {"notes.zpb.bak", "Book.ZPB", ".zpb", "storage.json"}) write_text(library() / name, "x");
         },
         "[]"},
        {"a name that is no book id", [&] { write_sealed("x y.zpb", kRecord); }, Json::array({kRecord}).dump()},
        {"one good, one damaged",
         [&] {
             // A damaged file beside a readable one does not turn the answer into an error; the
             // good record is returned alone.
             write_sealed("book-1.zpb", kRecord);
             write_text(library() / "bad.zpb", "damaged");
         },
         Json::array({kRecord}).dump()},
        {"only damaged files",
         [&] {
             // A damaged file, a version 0 file with no device key, and a directory are all
             // unreadable, so the answer is the error naming them.
             write_text(library() / "a.zpb", "damaged");
             write_sealed("b.zpb", "legacy", 0);
             std::filesystem::create_directory(library() / "c.zpb");
         },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Rebuilding the folder for each case keeps one case's files out of the next.
        std::filesystem::remove_all(library());
        std::filesystem::create_directory(library());
        c.arrange();
        std::string expected = c.answer;
        if (expected.empty()) {  // the unreadable files in listing order
            expected = "error: No readable books were found. Unavailable legacy backup: ";
            const auto names = listing();
            // Joins the names with ", " in listing order, the order the error is expected to use.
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
             // The file takes no data on disk; only its reported size is over the limit.
             write_text(p, "");
             std::filesystem::resize_file(p, std::uintmax_t{100} << 30);  // 100 GiB, no disk used
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(library());
        std::filesystem::create_directory(library());
        c.arrange(library() / "odd.zpb");
        // Each odd entry alone gives the error naming it. A named pipe blocks a reader until a
        // writer opens it, so this call returns only if the entry is not read.
        EXPECT_EQ(shown(load_books(env, std::nullopt)),
                  "error: No readable books were found. Unavailable legacy backup: odd.zpb");
        write_sealed("book-1.zpb", kRecord);
        // A good book beside the odd entry still loads, and the odd entry is left out.
        EXPECT_EQ(shown(load_books(env, std::nullopt)), Json::array({kRecord}).dump());
        // The same entry in place of the legacy file answers at once: nothing
        // found (the dangling link) or an error of its own.
        c.arrange(library() / kLegacyLibraryFileName);
        const std::string legacy = shown(load_legacy_book(env, std::nullopt));
        // Either answer is accepted, as long as the call returns rather than blocking on the pipe
        // or reading the huge file.
        EXPECT_TRUE(legacy == "null" || legacy.starts_with("error: ")) << legacy;
    }
}

// A record is only ever given an id under which it is written back to its
// own file or to a new one.
TEST_F(LibraryTest, RecordIdsFollowTheirFiles) {
    // Wraps a book object's text in a record with empty settings.
    const auto record = [](const std::string& book) { return R"({"book":)" + book + R"(,"settings":{}})"; };
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // name, record text
        // Expected load answers. When a record's id differs from its file name, the answer is the
        // stored text with an id naming the file appended to the book object; the last duplicate
        // member counts, so that id wins.
        std::vector<std::string> answer;
    };
    const Case cases[] = {
        {"an id that is its file's name",
         {{"book-1.zpb", record(R"({"manuscript":{},"id":"book-1","manuscript":{}})")}},
         {record(R"({"manuscript":{},"id":"book-1","manuscript":{}})")}},
        {"another book's id takes its own file's name",
         {{"victim.zpb", record(R"({"manuscript":{},"id":"victim"})")}, {"evil.zpb", record(R"({"manuscript":{},"id":"victim","title":"x"})")}},
         {record(R"({"manuscript":{},"id":"victim"})"), record(R"({"manuscript":{},"id":"victim","title":"x","id":"evil"})")}},
        {"an id that is no book id",
         {{"book-5.zpb", record(R"({"manuscript":{},"id":"../bad"})")}},
         {record(R"({"manuscript":{},"id":"../bad","id":"book-5"})")}},
        {"an id repeated: the last one counts",
         {{"book-5.zpb", record(R"({"manuscript":{},"id":"book-5","id":"victim"})")}},
         {record(R"({"manuscript":{},"id":"book-5","id":"victim","id":"book-5"})")}},
        {"an escaped member name still names the id",
         {{"book-5.zpb", record(R"({"manuscript":{},"id":"victim"})")}},
         {record(R"({"manuscript":{},"id":"victim","id":"book-5"})")}},
        {"a book without an id, or an empty one",
         {{"book-5.zpb", record(R"({"manuscript":{}})")}, {"book-6.zpb", record(R"({"manuscript":{},"id":7})")}},
         {record(R"({"manuscript":{},"id":"book-5"})"), record(R"({"manuscript":{},"id":7,"id":"book-6"})")}},
        {"a file whose name is no book id keeps a free id of its own",
         {{"x y.zpb", record(R"({"manuscript":{},"id":"book-9"})")}},
         {record(R"({"manuscript":{},"id":"book-9"})")}},
        {"a file whose name is no book id and whose id is taken is left out",
         {{"victim.zpb", record(R"({"manuscript":{},"id":"victim"})")}, {"x y.zpb", record(R"({"manuscript":{},"id":"victim"})")},
          {"a b.zpb", record(R"({"manuscript":{},"id":"../x"})")}},
         {record(R"({"manuscript":{},"id":"victim"})")}},
        {"the legacy library's name is no book id",
         {{"book-5.zpb", record(R"({"manuscript":{},"id":"zelto-book"})")}, {"book-6.zpb", record(R"({"manuscript":{},"id":"book-6"})")},
          {"x y.zpb", record(R"({"manuscript":{},"id":"zelto-book"})")}},
         {record(R"({"manuscript":{},"id":"zelto-book","id":"book-5"})"), record(R"({"manuscript":{},"id":"book-6"})")}},
        {"records that are no book record are left out, beside the readable ones",
         {{"book-1.zpb", R"({"settings":{}})"}, {"book-2.zpb", "not JSON"}, {"book-3.zpb", record("[1]")},
          {"book-4.zpb", record(R"({"id":"book-4"})")}, {"book-5.zpb", record(R"({"id":"book-5","manuscript":null})")},
          {"book-6.zpb", record(R"({"id":"book-6","manuscript":""})")}, {"book-7.zpb", record(R"({"id":"book-7","manuscript":0.0e1})")},
          {"book-8.zpb", R"({"book":{"id":"book-8","manuscript":{}},"settings")"},
          {"book-10.zpb", record(R"({"id":"book-10","manuscript":{"items":[]}})")}},
         {record(R"({"id":"book-10","manuscript":{"items":[]}})")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(library());
        std::filesystem::create_directory(library());
        // Every file is sealed at version 1, so only the record's content decides each outcome.
        for (const auto& [name, text] : c.files) write_sealed(name, text);
        auto answer = load_books(env, std::nullopt);
        ASSERT_TRUE(answer) << answer.error();
        std::vector<std::string> texts = answer->get<std::vector<std::string>>();
        std::vector<std::string> expected = c.answer;
        // Sorting both lists makes the check independent of directory order.
        std::sort(texts.begin(), texts.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(texts, expected);
    }
}

// Every readable book is answered; every book file left out is named, and
// none of them is changed.
TEST_F(LibraryTest, LeftOutFilesAreNamedBesideTheReadableBooks) {
    write_sealed("book-1.zpb", record_of("book-1"));
    write_sealed("book-2.zpb", record_of("book-2"));
    // Sealed text that is not JSON opens as an envelope but is no record, so it is left out.
    write_sealed("not-a-record.zpb", "half a rec");
    // A book without a manuscript object is left out as well.
    write_sealed("no-manuscript.zpb", R"({"book":{"id":"no-manuscript"}})");
    write_text(library() / "empty.zpb", "");
    // The first 40 bytes of a sealed file form a cut envelope.
    write_text(library() / "cut.zpb", read_text(library() / "book-1.zpb").substr(0, 40));
    std::filesystem::create_directory(library() / "folder.zpb");
    ASSERT_EQ(::mkfifo((library() / "pipe.zpb").c_str(), 0600), 0);
    // Links are not followed, to a book elsewhere or to a private file.
    write_sealed("../elsewhere", record_of("linked"));
    std::filesystem::create_symlink(library() / ".." / "elsewhere", library() / "linked.zpb");
    // A file outside the library, linked in as private.zpb; its bytes must neither appear among
    // the books nor change.
    write_text(root / "private", "secret");
    std::filesystem::create_symlink(root / "private", library() / "private.zpb");
    const auto before = read_text(library() / "cut.zpb");

    // The answer holds books, the loaded record texts, and leftOut, the names of book files that
    // were not loaded.
    auto answer = load_books_reporting(env, std::nullopt);
    ASSERT_TRUE(answer) << answer.error();
    auto books = (*answer)["books"].get<std::vector<std::string>>();
    auto left_out = (*answer)["leftOut"].get<std::vector<std::string>>();
    std::sort(books.begin(), books.end());
    std::sort(left_out.begin(), left_out.end());
    EXPECT_EQ(books, (std::vector<std::string>{record_of("book-1"), record_of("book-2")}));
    EXPECT_EQ(left_out, (std::vector<std::string>{"cut.zpb", "empty.zpb", "folder.zpb", "linked.zpb", "no-manuscript.zpb",
                                                  "not-a-record.zpb", "pipe.zpb", "private.zpb"}));
    // load_books answers the same books, as a plain list.
    auto plain = load_books(env, std::nullopt)->get<std::vector<std::string>>();
    std::sort(plain.begin(), plain.end());
    EXPECT_EQ(plain, books);
    // Loading writes nothing: the cut file and the link's target keep their bytes.
    EXPECT_EQ(read_text(library() / "cut.zpb"), before);
    EXPECT_EQ(read_text(root / "private"), "secret");
}

TEST_F(LibraryTest, SaveRefusesATextThatIsNotTheBooksRecord) {
    // Each text must be refused with one of two texts and leave no file. The three checks after
    // the loop pin which text applies.
    const std::pair<const char*, std::string> cases[] = {
        {"a text with a NUL", std::string("a\0b", 3)},
        {"an empty text", ""},
        {"a list", "[]"},
        {"JSON cut short", R"({"book":{"id":"book-1","manuscript":{})"},
        {"a second value after the record", record_of("book-1") + " {}"},
        {"another book's record", record_of("book-2")},
        {"a book that is no object", R"({"book":"book-1"})"},
        {"a book without an id", R"({"book":{"manuscript":{}}})"},
    };
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        const std::string answer = shown(save_book(env, "book-1", text, std::nullopt));
        EXPECT_TRUE(answer == std::string("error: ") + kNotABookRecordText ||
                    answer == std::string("error: ") + kRecordOfAnotherBookText)
            << answer;
        EXPECT_TRUE(listing().empty());
    }
    // JSON cut short is no record at all, while a list and another book's record count as a record
    // of another book.
    EXPECT_EQ(shown(save_book(env, "book-1", R"({"book":{"id":"book-1")", std::nullopt)),
              std::string("error: ") + kNotABookRecordText);
    EXPECT_EQ(shown(save_book(env, "book-1", std::string("[]"), std::nullopt)),
              std::string("error: ") + kRecordOfAnotherBookText);
    EXPECT_EQ(shown(save_book(env, "book-1", record_of("book-2"), std::nullopt)),
              std::string("error: ") + kRecordOfAnotherBookText);
    // The record may hold members of its own beside book and settings.
    EXPECT_EQ(shown(save_book(env, "book-1", R"({"book":{"id":"book-1","manuscript":{}},"x":[1,2]})", std::nullopt)), "null");
}

// A save replaces only the file this program last read or wrote; any other
// file at that place is kept as a book of its own, named in the answer.
TEST_F(LibraryTest, AFileChangedByAnotherProgramIsKeptBesideTheSave) {
    // Two records for book-1 that differ only in title, so the surviving file shows whose save
    // won.
    const std::string outside = R"({"book":{"id":"book-1","title":"Theirs","manuscript":{"items":[]}},"settings":{}})";
    const std::string ours = R"({"book":{"id":"book-1","title":"Ours","manuscript":{"items":[]}},"settings":{}})";
    const auto path = library() / "book-1.zpb";
    struct Case {
        const char* what;
        std::function<void()> outside_action;  // run after the book was loaded
        // Whether the save must keep the file found at the path as a new book.
        bool kept;
    };
    const Case cases[] = {
        {"nothing changed", [] {}, false},
        {"replaced through a rename",
         [&] {
             write_sealed("incoming.tmp", outside);
             // A rename puts a new file at the same path, so the file there is no longer the one
             // this program wrote.
             std::filesystem::rename(library() / "incoming.tmp", path);
         },
         true},
        {"rewritten in place, same size",
         [&] {
             // Rewrites the same bytes without truncating, so only the modification time tells
             // this file apart from the program's own write.
             const std::string bytes = read_text(path);
             const auto time = std::filesystem::last_write_time(path);
             std::ofstream(path, std::ios::binary | std::ios::in) << bytes;
             // File times are coarser than this test is fast: set a later one.
             std::filesystem::last_write_time(path, time + std::chrono::seconds(5));
         },
         true},
        {"deleted", [&] { std::filesystem::remove(path); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(library());
        std::filesystem::create_directory(library());
        // Save, load, then save again, so the file state the program holds last comes from its own
        // write.
        ASSERT_EQ(shown(save_book(env, "book-1", record_of("book-1"), std::nullopt)), "null");
        ASSERT_TRUE(load_books(env, std::nullopt));
        ASSERT_EQ(shown(save_book(env, "book-1", record_of("book-1"), std::nullopt)), "null");  // its own write
        c.outside_action();
        // The outside bytes, or empty when the file was deleted, to compare against the kept copy.
        const std::string outside_bytes = std::filesystem::exists(path) ? read_text(path) : "";
        auto answer = save_book(env, "book-1", ours, std::nullopt);
        ASSERT_TRUE(answer) << answer.error();
        // In every case the path ends up holding our record.
        EXPECT_EQ(*open_book_file(path, nullptr), ours);
        if (!c.kept) {
            EXPECT_EQ(answer->dump(), "null");
            EXPECT_EQ(listing(), std::vector<std::string>{"book-1.zpb"});
            continue;
        }
        const std::string kept_id = (*answer)["outsideVersionKeptAs"].get<std::string>();
        // The kept copy gets a fresh id beginning with book-, and its file holds the outside bytes
        // unchanged.
        EXPECT_TRUE(kept_id.starts_with("book-")) << kept_id;
        EXPECT_EQ(read_text(library() / (kept_id + ".zpb")), outside_bytes);  // kept byte for byte
        // Read back, the kept file is a book of its own with its own id.
        auto texts = load_books(env, std::nullopt)->get<std::vector<std::string>>();
        ASSERT_EQ(texts.size(), 2u);
        // The loaded texts are ours and the kept one; the kept one is whichever is not ours.
        const auto kept_text = texts[0] == ours ? texts[1] : texts[0];
        // Its id is the kept file's name, because loading rewrites an id that differs from the
        // file name.
        EXPECT_EQ(scan_record_book(kept_text).book_id, kept_id);
        // Saving again now replaces only the program's own file.
        EXPECT_EQ(shown(save_book(env, "book-1", ours, std::nullopt)), "null");
        // Still two files: the second save leaves the kept copy alone.
        EXPECT_EQ(listing().size(), 2u);
    }
}

// A save of edits writes exactly what a save of the whole edited text would,
// and only against the text the last save of the book kept under that name.
TEST_F(LibraryTest, SaveBookEditsWritesTheEditedTextOfTheLastSave) {
    const auto path = library() / "book-1.zpb";
    const std::string first = R"({"book":{"id":"book-1","title":"Düne","manuscript":{"items":[]}},"settings":{}})";
    const auto stored = [&] { return *open_book_file(path, nullptr); };
    // The last argument names the saved text v1, so a later edit save can name it as its base.
    ASSERT_EQ(shown(save_book(env, "book-1", first, std::nullopt, "v1")), "null");
    // "Düne" counts one unit for the ü however many bytes it takes.
    ASSERT_EQ(shown(save_book_edits(env, "book-1", "v1", R"([[32,4,"D\u00fcnes \ud83d\ude00"]])", "v2", std::nullopt)), "null");
    const std::string second = R"({"book":{"id":"book-1","title":"Dünes 😀","manuscript":{"items":[]}},"settings":{}})";
    ASSERT_EQ(stored(), second);
    struct Case {
        const char* what;
        std::string base;
        std::string edits;
        std::string answer;
    };
    // The text every refusal below reports when an edit changes the book's id.
    const std::string refused = std::string("error: ") + kRecordOfAnotherBookText;
    const Case refusals[] = {
        {"a name no save kept", "v1", "[]", R"({"baseUnknown":true})"},
        {"edits that are no list", "v2", "{}", std::string("error: ") + platform::kTextEditsUnreadableText},
        {"an edit past the end", "v2", R"([[500,0,"x"]])", std::string("error: ") + platform::kTextEditsMisplacedText},
        {"an edit inside the emoji", "v2", R"([[39,0,"x"]])", std::string("error: ") + platform::kTextEditsMisplacedText},
        {"another book's id", "v2", R"([[20,1,"2"]])", refused},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.what);
        // Every refusal leaves the file holding the second text.
        EXPECT_EQ(shown(save_book_edits(env, "book-1", c.base, c.edits, "v3", std::nullopt)), c.answer);
        EXPECT_EQ(stored(), second);
    }
    // A refused save keeps nothing: the last good one's text still serves.
    ASSERT_EQ(shown(save_book_edits(env, "book-1", "v2", R"([[40,0,"!"]])", "v3", std::nullopt)), "null");
    // Offset 40 is just after the emoji, so the "!" lands at the end of the title.
    EXPECT_EQ(stored(), R"({"book":{"id":"book-1","title":"Dünes 😀!","manuscript":{"items":[]}},"settings":{}})");
    // Another program's file is kept beside the save, as a whole save keeps it.
    write_sealed("incoming.tmp", record_of("book-1"));
    std::filesystem::rename(library() / "incoming.tmp", path);
    // Deleting the one unit at 40 removes the "!" and gives back the second text, even though the
    // file on disk was replaced.
    auto answer = save_book_edits(env, "book-1", "v3", R"([[40,1,""]])", "v4", std::nullopt);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(answer->contains("outsideVersionKeptAs"));
    EXPECT_EQ(stored(), second);
    // What forgets the kept text: a whole save without a name, a deletion,
    // and saves of as many other books as are kept.
    const std::pair<const char*, std::function<void()>> forgetting[] = {
        {"a save without a name", [&] { ASSERT_TRUE(save_book(env, "book-1", first, std::nullopt)); }},
        {"the book deleted", [&] { ASSERT_TRUE(delete_book(env, "book-1")); }},
        {"four other books saved", [&] {
             for (const std::string id : {"book-2", "book-3", "book-4", "book-5"})
                 ASSERT_TRUE(save_book(env, id, record_of(id), std::nullopt, "v1"));
         }},
    };
    // Each case saves under v5, forgets, then checks that an edit against v5 is refused as an
    // unknown base.
    for (const auto& [what, forget] : forgetting) {
        SCOPED_TRACE(what);
        ASSERT_EQ(shown(save_book(env, "book-1", first, std::nullopt, "v5")), "null");
        forget();
        EXPECT_EQ(shown(save_book_edits(env, "book-1", "v5", "[]", "v6", std::nullopt)), R"({"baseUnknown":true})");
    }
}

TEST_F(LibraryTest, SaveBookEditsTakesTheFileAsReadForItsBase) {
    // A book from an earlier run, read at start: its first save may send
    // edits of the text it was read with, named by that text's digest.
    const auto path = library() / "book-1.zpb";
    const std::string read = R"({"book":{"id":"book-1","title":"Düne","manuscript":{"items":[]}},"settings":{}})";
    // Names a base by its text: "file:" followed by the base64 SHA-256 of the text's bytes.
    const auto digest_of = [](std::string_view text) {
        return "file:" + platform::base64_encode(platform::sha256({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
    };
    const auto stored = [&] { return *open_book_file(path, nullptr); };
    write_sealed("book-1.zpb", read);
    // The test writes the file and load_books reads it, so the program knows this text without
    // ever having saved it.
    ASSERT_TRUE(load_books(env, std::nullopt));
    const std::string unknown = R"({"baseUnknown":true})";
    // A digest of other text is unknown, and so is the right digest for a book that has no file.
    EXPECT_EQ(shown(save_book_edits(env, "book-1", digest_of("another text"), "[]", "v1", std::nullopt)), unknown);
    EXPECT_EQ(shown(save_book_edits(env, "book-2", digest_of(read), "[]", "v1", std::nullopt)), unknown) << "no file";
    EXPECT_EQ(stored(), read);
    // Replaces Düne, at offset 32 with length 4, by Dünes in the text that was read.
    ASSERT_EQ(shown(save_book_edits(env, "book-1", digest_of(read), R"([[32,4,"Dünes"]])", "v1", std::nullopt)), "null");
    const std::string second = R"({"book":{"id":"book-1","title":"Dünes","manuscript":{"items":[]}},"settings":{}})";
    EXPECT_EQ(stored(), second);
    EXPECT_EQ(listing(), std::vector<std::string>{"book-1.zpb"});
    // The write's own name serves the next save; the text first read no
    // longer does, as the file holds another text now.
    ASSERT_EQ(shown(save_book_edits(env, "book-1", "v1", R"([[37,0,"!"]])", "v2", std::nullopt)), "null");
    EXPECT_EQ(shown(save_book_edits(env, "book-1", digest_of(read), "[]", "v3", std::nullopt)), unknown);
    // The file replaced by another program: its text is not the one read.
    write_sealed("incoming.tmp", record_of("book-1"));
    std::filesystem::rename(library() / "incoming.tmp", path);
    // After the outside rename, the old digest no longer matches the file's text, so nothing is
    // written.
    EXPECT_EQ(shown(save_book_edits(env, "book-1", digest_of(read), "[]", "v4", std::nullopt)), unknown);
    EXPECT_EQ(stored(), record_of("book-1"));
}

TEST_F(LibraryTest, AReadBesideSavesNeverMakesTheBooksOwnFileLookChanged) {
    // The library, or one book, is read on another thread while the page
    // saves (a Drive download writes on a worker too): a read that
    // remembered a file's stamp from before a save would have the next save
    // keep the book's own file as another program's.
    const std::function<bool()> reads[] = {
        [&] { return bool(load_books(env, std::nullopt)); },
        [&] { return bool(load_book(env, "book-1", std::nullopt)); },
    };
    for (const auto& read : reads) {
        ASSERT_EQ(shown(save_book(env, "book-1", record_of("book-1"), std::nullopt)), "null");
        // The reader loops until saving turns false, so its reads overlap all 300 saves.
        std::atomic<bool> saving = true;
        std::thread reader([&] {
            while (saving) ASSERT_TRUE(read());
        });
        for (int n = 0; n < 300; ++n) {
            auto answer = save_book(env, "book-1", record_of("book-1"), std::nullopt);
            ASSERT_TRUE(answer) << answer.error();
            EXPECT_EQ(answer->dump(), "null") << "save " << n;
        }
        saving = false;
        reader.join();
        // No kept copy was ever made: the book's own file is the only entry.
        EXPECT_EQ(listing(), std::vector<std::string>{"book-1.zpb"});
    }
}

TEST_F(LibraryTest, AFileThisRunNeverReadIsNotReplaced) {
    write_sealed("book-1.zpb", record_of("book-1"));  // put there by another program
    // A file already present before this run read or wrote it counts as another program's, so the
    // save keeps it beside its own write.
    auto answer = save_book(env, "book-1", record_of("book-1"), std::nullopt);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(answer->contains("outsideVersionKeptAs"));
    EXPECT_EQ(listing().size(), 2u);
}

TEST_F(LibraryTest, DeleteBookRemovesADanglingLink) {
    std::filesystem::create_symlink(root / "nowhere", library() / "book-1.zpb");
    // A link with a missing target is still removed. The check uses symlink_status because exists
    // on the bare path follows the link.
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
    // Deleting a book that has no file is not an error.
    EXPECT_EQ(shown(delete_book(env, "book-1")), "null");
    ASSERT_EQ(shown(save_book(env, "book-1", kRecord, std::nullopt)), "null");
    EXPECT_EQ(shown(delete_book(env, "book-1")), "null");
    EXPECT_TRUE(listing().empty());
    std::filesystem::create_directory(library() / "book-2.zpb");
    // A directory in a book's place is not removed; the system's text is returned.
    EXPECT_EQ(shown(delete_book(env, "book-2")), "error: Is a directory (os error 21)");
}

TEST_F(LibraryTest, LegacyLibraryFile) {
    // With no legacy file, loading answers null and deleting succeeds.
    EXPECT_EQ(shown(load_legacy_book(env, std::nullopt)), "null");
    EXPECT_EQ(shown(delete_legacy_book(env)), "null");

    // The legacy file opens with the built-in key at version 1. It is refused at version 0 with no
    // device key stored, and a non-envelope gives the reader's error.
    write_sealed(kLegacyLibraryFileName, "{\"books\":[]}");
    EXPECT_EQ(shown(load_legacy_book(env, std::nullopt)), Json("{\"books\":[]}").dump());
    write_sealed(kLegacyLibraryFileName, "{\"books\":[]}", 0);
    EXPECT_EQ(shown(load_legacy_book(env, std::nullopt)), std::string("error: ") + kRetiredDeviceKeyText);
    write_text(library() / kLegacyLibraryFileName, "{}");
    EXPECT_EQ(shown(load_legacy_book(env, std::nullopt)), "error: missing field `nonce` at line 1 column 2");

    // Deletion removes the legacy file even when it cannot be read.
    EXPECT_EQ(shown(delete_legacy_book(env)), "null");
    EXPECT_TRUE(listing().empty());
}

std::string metadata_of(const std::string& file_bytes) {
    // Folds the result to "id / title" or to its error text.
    auto metadata = read_book_metadata(file_bytes);
    return metadata ? metadata->id + " / " + metadata->title : metadata.error();
}

// Sealed file bytes for a text, using the built-in key at version 1.
std::string sealed_bytes(std::string_view text) { return envelope_to_json(*seal_envelope(text)); }

TEST(BookMetadata, EachStepAndItsText) {
    // Each failure stage has its own text: envelope read, decryption, JSON read, finding the book,
    // finding the id, checking the id. A missing or non-string title becomes "Untitled book",
    // while an empty title stays empty.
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
    // Version 0 still opens here with the built-in key, while open_book_file needs the device key
    // for it.
    EXPECT_EQ(metadata_of(envelope_to_json(legacy)), "old / Untitled book");
}

}  // namespace
}  // namespace zp::storage
