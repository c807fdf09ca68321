// The ten storage and library commands answer through the router, with real
// files in a temporary data directory.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/router.h"
#include "storage/record_outline.h"
#include "tests/cpp/support/storage_fixture.h"

namespace zp::storage {
namespace {

using test::shown;

// Always gives the same folder, so choose_backup_folder has a fixed answer to compare.
class FixedPicker final : public platform::FolderPicker {
public:
    std::optional<std::string> choose_folder() override { return "/home/me/Backups"; }
};

class StorageRouterTest : public test::StorageFixture {
protected:
    FixedPicker picker;
    Services services{env.data_dir, &secrets, &picker, nullptr};

    // Every command here is plain: it answers before invoke_handler returns.
    std::string call(const std::string& name, Json args = Json::object()) {
        CommandCall command;
        command.name = name;
        command.args = std::move(args);
        std::optional<Answer> answer;
        // invoke_handler must accept each name. The callback keeps the answer, and a command that
        // never answers gives "no answer".
        EXPECT_TRUE(invoke_handler(command, services, [&](Answer a) { answer = std::move(a); })) << name;
        return answer ? shown(*answer) : "no answer";
    }
};

// The whole command set through the router, in order. First the location queries, then saves and
// loads in each answer form, then deletes and legacy commands, and last configuring a folder.
TEST_F(StorageRouterTest, SaveLoadAndDeleteRoundTrip) {
    const std::string record = R"({"book":{"id":"book-1","title":"Dune","manuscript":{}},"settings":{}})";
    EXPECT_EQ(call("storage_configured"), "true");
    EXPECT_EQ(call("storage_folder"), Json(library().string()).dump());
    EXPECT_EQ(call("storage_sync_mode"), "false");
    EXPECT_EQ(call("choose_backup_folder"), "\"/home/me/Backups\"");

    EXPECT_EQ(call("save_book", {{"bookId", "book-1"}, {"book", record}, {"passphrase", nullptr}}), "null");
    EXPECT_TRUE(std::filesystem::exists(library() / "book-1.zpb"));
    // Without withLeftOut, or with it false, load_books answers a plain array of record strings.
    // With it true, the answer is an object with books and leftOut.
    EXPECT_EQ(call("load_books", {{"passphrase", nullptr}}), Json::array({record}).dump());
    EXPECT_EQ(call("load_books", {{"passphrase", nullptr}, {"withLeftOut", false}}), Json::array({record}).dump());
    EXPECT_EQ(call("load_books", {{"withLeftOut", true}}), Json({{"books", {record}}, {"leftOut", Json::array()}}).dump());
    // In outline, a record's long texts are shortened (storage/record_outline.h).
    const std::string long_record = R"({"book":{"id":"book-2","title":"Long","manuscript":{"items":[{"content":")" +
                                    std::string(3 * kOutlineLongText, 'w') + R"("}]}}})";
    EXPECT_EQ(call("save_book", {{"bookId", "book-2"}, {"book", long_record}}), "null");
    // Both answer forms are checked in outline. Books are sorted because their order is not fixed.
    for (bool reporting : {false, true}) {
        auto answer = Json::parse(call("load_books", {{"withLeftOut", reporting}, {"outline", true}}));
        auto texts = reporting ? answer["books"] : answer;
        std::vector<std::string> sorted(texts.begin(), texts.end());
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<std::string>{record, outline_record(long_record)}));
        // The outlined record must stay within head plus tail plus a small margin, though its text
        // was three long-text lengths.
        EXPECT_LT(outline_record(long_record).size(), kOutlineHead + kOutlineTail + 200);
    }
    EXPECT_EQ(call("delete_book", {{"bookId", "book-2"}}), "null");
    EXPECT_EQ(call("load_book", {{"bookId", "book-1"}}), Json(record).dump());
    // An id containing a slash is refused before anything is written.
    EXPECT_EQ(call("save_book", {{"bookId", "a/b"}, {"book", record}}), "error: Invalid book id");
    EXPECT_EQ(call("delete_book", {{"bookId", "book-1"}}), "null");
    EXPECT_EQ(call("load_books", {{"passphrase", nullptr}}), "[]");
    EXPECT_EQ(call("load_legacy_book", {{"passphrase", nullptr}}), "null");
    EXPECT_EQ(call("delete_legacy_book"), "null");

    EXPECT_EQ(call("configure_storage", {{"folder", (root / "missing").string()}, {"sync", true}}),
              "error: Choose a valid folder");
    // The fixture root is an existing folder, so it is accepted. The next command imports it and
    // answers sync off.
    EXPECT_EQ(call("configure_storage", {{"folder", root.path().string()}, {"sync", true}}), "null");
    EXPECT_EQ(call("storage_sync_mode"), "false");
}

}  // namespace
}  // namespace zp::storage
