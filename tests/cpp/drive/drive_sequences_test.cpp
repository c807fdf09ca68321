// Sequences played by hand on two devices against one fake Google, through
// the page's commands, that once lost an edit or asked a false question.
#include <gtest/gtest.h>

#include "drive/connection_files.h"
#include "drive/drive_commands.h"
#include "drive/sync.h"
#include "drive/sync_state.h"
#include "storage/envelope.h"
#include "storage/storage_location.h"
#include "tests/cpp/support/drive_device.h"
#include "tests/cpp/support/temp_dir.h"
#include "tests/fake_google/fake_google.h"

namespace zp::drive {
namespace {

using test::sealed_book;

// sign_in: the account's token and address, as a finished sign-in leaves them.
struct Device : test::DriveDevice {
    void sign_in(test::FakeGoogle& google, const std::string& email) { connect(google, email); }
};

std::string shown(const Answer& a) { return test::shown_plain(a); }
using test::asked;

using test::kConflict;
using test::kInStep;
using test::kOneDownload;

struct Sequences : ::testing::Test {
    test::FakeGoogle google;
    GoogleConfig config = google.config();
    Device a, b;
    const std::string x1 = "x1@example.com", x2 = "x2@example.com";
    const std::string v0 = sealed_book("b1", "One", "Begun on A.");
    void SetUp() override {
        a.sign_in(google, x1);
        b.sign_in(google, x1);
        a.save("b1", v0);
        ASSERT_EQ(shown(sync_google_drive(a.env, config)), kInStep);
        ASSERT_EQ(shown(sync_google_drive(b.env, config)), kOneDownload);
    }
    std::vector<std::string> drive_contents(const std::string& account) {
        std::vector<std::string> out;
        for (auto& f : google.drive_files(account)) out.push_back(f.content);
        return out;
    }
};

// A removes the book from Drive and adds it back (a mis-click and its undo)
// after B's edit reached Drive: the removal takes B's edit here before it
// deletes the Drive copy, so the copy added back is B's edit and B is in step.
TEST_F(Sequences, RemovingAndAddingBackNeverOverwritesAnotherDevicesEdit) {
    const std::string on_b = sealed_book("b1", "One", "Begun on A. Written on B.");
    b.save("b1", on_b);
    ASSERT_EQ(shown(sync_google_drive(b.env, config)), kInStep);

    ASSERT_EQ(shown(remove_google_drive_book(a.env, config, "b1")), R"({"deleted":true,"downloaded":1})");
    EXPECT_EQ(a.read("b1"), on_b);
    ASSERT_EQ(shown(add_google_drive_book(a.env, config, "b1")), "null");
    EXPECT_EQ(drive_contents(x1), std::vector<std::string>{on_b});
    EXPECT_EQ(shown(sync_google_drive(b.env, config)), kInStep);
    EXPECT_EQ(b.read("b1"), on_b);
}

// x1 -> x2 -> x1 on A: x1's agreements are still A's when it comes back, so
// B's edit under x1 is downloaded, not asked about.
TEST_F(Sequences, SwitchingAccountsAndBackKeepsTheFirstAccountsAgreements) {
    a.sign_in(google, x2);
    ASSERT_EQ(shown(sync_google_drive(a.env, config)), kInStep);
    EXPECT_EQ(drive_contents(x2), std::vector<std::string>{v0});

    const std::string on_b = sealed_book("b1", "One", "Begun on A. Written on B.");
    b.save("b1", on_b);
    ASSERT_EQ(shown(sync_google_drive(b.env, config)), kInStep);

    a.sign_in(google, x1);
    EXPECT_EQ(shown(sync_google_drive(a.env, config)), kOneDownload);
    EXPECT_EQ(a.read("b1"), on_b);
    // And x2's agreement is still there too: back under x2, A's copy (B's
    // edit) is newer than x2's Drive copy and goes up.
    a.sign_in(google, x2);
    EXPECT_EQ(shown(sync_google_drive(a.env, config)), kInStep);
    EXPECT_EQ(drive_contents(x2), std::vector<std::string>{on_b});
}

// A book deleted here and restored from x2's Drive is not x1's agreed copy:
// back under x1 it is a conflict, never sent over x1's newer copy.
TEST_F(Sequences, ABookRestoredFromAnotherAccountIsNotTakenForAnEdit) {
    b.sign_in(google, x2);
    const std::string on_b = sealed_book("b1", "One", "Begun on A. Under x2 on B.");
    b.save("b1", on_b);
    ASSERT_EQ(shown(sync_google_drive(b.env, config)), kInStep);
    const std::string on_a = sealed_book("b1", "One", "Begun on A. Kept under x1.");
    a.save("b1", on_a);
    ASSERT_EQ(shown(sync_google_drive(a.env, config)), kInStep);

    std::filesystem::remove(a.library() / "b1.zpb");
    a.sign_in(google, x2);
    ASSERT_EQ(shown(sync_google_drive(a.env, config)), kOneDownload);
    a.sign_in(google, x1);
    EXPECT_EQ(shown(sync_google_drive(a.env, config)), kConflict);
    EXPECT_EQ(drive_contents(x1), std::vector<std::string>{on_a});
}

std::string sealed(const std::string& plaintext) { return storage::envelope_to_json(*storage::seal_envelope(plaintext)); }

// A file planted in A's library claims B1's id from inside: it never reaches
// Drive, so neither it nor B1 is sent, and B keeps its copy.
TEST_F(Sequences, APlantedFileNeverReplacesAnotherBook) {
    a.save("planted-218", sealed_book("b1", "Impostor", "Not the author's."));
    const auto answer = sync_google_drive(a.env, config);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ((*answer)["conflicts"], Json::array());
    EXPECT_EQ((*answer)["skipped"], (Json{"b1.zpb", "planted-218.zpb"}));
    EXPECT_EQ((*answer)["message"],
              "2 books were not synced: b1.zpb (another file in the library holds the same book); "
              "planted-218.zpb (it holds the data of another book).");
    EXPECT_EQ(drive_contents(x1), std::vector<std::string>{v0});
    EXPECT_EQ(shown(sync_google_drive(b.env, config)), kInStep);
    EXPECT_EQ(b.read("b1"), v0);

    // Alone, it still names another book than its file: it is left out.
    std::filesystem::remove(a.library() / "b1.zpb");
    const auto alone = sync_google_drive(a.env, config);
    ASSERT_TRUE(alone.ok());
    EXPECT_EQ((*alone)["skipped"], Json{"planted-218.zpb"});
    EXPECT_EQ(drive_contents(x1), std::vector<std::string>{v0});
}

// A local book that cannot be opened is left out, named in the answer, and
// never written over; every other book syncs.
TEST_F(Sequences, AnUnreadableLocalBookIsSkippedAndTheRestSync) {
    std::string deep = "0";
    for (int i = 0; i < 5000; ++i) deep = "[" + deep + "]";
    const std::string surrogate = sealed(R"({"book":{"id":"lone","title":"Lone","text":"\ud800"},"settings":{}})");
    const std::string nested = sealed(R"({"book":{"id":"deep","title":"Deep","text":)" + deep + R"(},"settings":{}})");
    // B once synced a readable "lone": Drive's copy must not replace A's file.
    b.save("lone", sealed_book("lone", "Lone", "readable"));
    ASSERT_EQ(shown(sync_google_drive(b.env, config)), kInStep);
    a.save("lone", surrogate);
    a.save("deep", nested);
    const std::string two = sealed_book("b2", "Two", "new on A");
    a.save("b2", two);

    const auto answer = sync_google_drive(a.env, config);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ((*answer)["downloaded"], 0);
    EXPECT_EQ((*answer)["skipped"], (Json{"deep.zpb", "lone.zpb"}));
    const std::string message = (*answer)["message"];
    EXPECT_TRUE(message.starts_with("2 books were not synced: deep.zpb (")) << message;
    EXPECT_NE(message.find("; lone.zpb ("), std::string::npos) << message;
    EXPECT_EQ(a.read("lone"), surrogate);
    EXPECT_EQ(shown(sync_google_drive(b.env, config)), kOneDownload);
    EXPECT_EQ(b.read("b2"), two);
}

}  // namespace
}  // namespace zp::drive
