// Two and three devices against one fake Google where one acts while another
// is mid-way: a conflict left open, a removal of a copy another device
// changed, two books whose Drive names coincide, an upload answered late, a
// Drive file that cannot be opened, a job that waits for another.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "drive/drive_commands.h"
#include "drive/drive_files.h"
#include "drive/sync.h"
#include "drive/sync_state.h"
#include "storage/envelope.h"
#include "tests/cpp/support/drive_device.h"
#include "tests/cpp/support/wait.h"
#include "tests/fake_google/fake_google.h"

namespace zp::drive {
namespace {

using test::sealed_book;

std::string shown(const Answer& a) { return test::shown_plain(a); }

// A sealed book whose record carries its time of change.
std::string dated_book(const std::string& id, const std::string& title, const std::string& text, double modified_at) {
    Json record = {{"book", {{"id", id}, {"title", title}, {"text", text}, {"modifiedAt", modified_at}}},
                   {"settings", Json::object()}};
    return storage::envelope_to_json(*storage::seal_envelope(record.dump()));
}

using test::asked;

using test::kConflict;
using test::kInStep;
using test::kOneDownload;

struct Overlap : ::testing::Test {
    test::FakeGoogle google;
    GoogleConfig config = google.config();
    test::DriveDevice a, b, c;
    const std::string account = "writer@example.com";
    const std::string v0 = sealed_book("b1", "One", "Begun.");
    void SetUp() override {
        for (auto* d : {&a, &b, &c}) d->connect(google, account);
        a.save("b1", v0);
        ASSERT_EQ(shown(sync_google_drive(a.env, config)), kInStep);
        ASSERT_EQ(shown(sync_google_drive(b.env, config)), kOneDownload);
        ASSERT_EQ(shown(sync_google_drive(c.env, config)), kOneDownload);
    }
    std::vector<std::string> drive() {
        std::vector<std::string> out;
        for (auto& f : google.drive_files(account)) out.push_back(f.content);
        return out;
    }
    std::vector<std::string> drive_names() {
        std::vector<std::string> out;
        for (auto& f : google.drive_files(account)) out.push_back(f.name);
        return out;
    }
};

// B's conflict waits for an answer while C's later edit reaches Drive (or B
// itself saves again). Whichever side B chooses, the answer applies only to
// the versions B was shown: B is asked again with what is there now, and
// nothing reaches Drive or B's library until it answers that.
TEST_F(Overlap, AConflictAnswerAppliesOnlyToTheVersionsShown) {
    struct Case {
        const char* keep;
        bool later_edit_on_b;  // else C's edit reaches Drive
    };
    for (const Case k : {Case{"local", false}, Case{"remote", false}, Case{"local", true}, Case{"remote", true}}) {
        SCOPED_TRACE(std::string(k.keep) + (k.later_edit_on_b ? ", B saves again" : ", C syncs"));
        const std::string on_a = sealed_book("b1", "One", std::string("On A ") + k.keep);
        const std::string on_b = sealed_book("b1", "One", std::string("On B ") + k.keep);
        const std::string later = sealed_book("b1", "One", std::string("Later ") + k.keep);
        a.save("b1", on_a);
        ASSERT_EQ(shown(sync_google_drive(a.env, config)), kInStep);
        b.save("b1", on_b);
        const Answer conflict = sync_google_drive_book(b.env, config, "b1");
        ASSERT_EQ(shown(conflict), kConflict);

        if (k.later_edit_on_b) {
            b.save("b1", later);
        } else {
            ASSERT_EQ(shown(sync_google_drive(c.env, config)), kOneDownload);
            c.save("b1", later);
            ASSERT_EQ(shown(sync_google_drive(c.env, config)), kInStep);
        }
        const std::string drive_then = drive().at(0), b_then = b.read("b1");
        const Answer again = resolve_google_drive_conflict(b.env, config, "b1", k.keep, asked(conflict));
        EXPECT_EQ(shown(again), kConflict);
        EXPECT_EQ(drive(), std::vector<std::string>{drive_then});
        EXPECT_EQ(b.read("b1"), b_then);
        // Asked again, B's answer now applies.
        ASSERT_EQ(shown(resolve_google_drive_conflict(b.env, config, "b1", k.keep, asked(again))), "null");
        const std::string kept = std::string(k.keep) == "local" ? b_then : drive_then;
        EXPECT_EQ(b.read("b1"), kept);
        EXPECT_EQ(drive(), std::vector<std::string>{kept});
        for (auto* d : {&a, &c}) {
            ASSERT_TRUE(sync_google_drive(d->env, config).ok());
            EXPECT_EQ(d->read("b1"), kept);
        }
    }
}

// A's edit reached Drive; A then deletes the book on this device, and B,
// which never saw the edit, removes the book from Drive: B takes the edit
// first, so it is on a device when the Drive copy goes.
TEST_F(Overlap, ARemovalKeepsAnEditOnlyDriveHolds) {
    const std::string on_a = sealed_book("b1", "One", "Begun. Edited on A.");
    a.save("b1", on_a);
    ASSERT_EQ(shown(sync_google_drive(a.env, config)), kInStep);
    std::filesystem::remove(a.library() / "b1.zpb");

    EXPECT_EQ(shown(remove_google_drive_book(b.env, config, "b1")), R"({"deleted":true,"downloaded":1})");
    EXPECT_EQ(b.read("b1"), on_a);
    EXPECT_TRUE(drive().empty());
}

// Both B and Drive changed since they last agreed: the Drive copy is kept,
// the removal says why, and B's book stays excluded and as it was.
TEST_F(Overlap, ARemovalNeverDeletesACopyThatChangedOnBothSides) {
    const std::string on_a = sealed_book("b1", "One", "Edited on A.");
    const std::string on_b = sealed_book("b1", "One", "Edited on B.");
    a.save("b1", on_a);
    ASSERT_EQ(shown(sync_google_drive(a.env, config)), kInStep);
    b.save("b1", on_b);

    const Answer removal = remove_google_drive_book(b.env, config, "b1");
    ASSERT_TRUE(removal.ok());
    EXPECT_EQ((*removal)["deleted"], false);
    EXPECT_EQ((*removal)["error"],
              "Its Google Drive copy holds changes this device does not have, and this device's copy changed too, so "
              "the Drive copy was kept. Add the book to Google Drive again to choose which version to keep.");
    EXPECT_EQ(drive(), std::vector<std::string>{on_a});
    EXPECT_EQ(b.read("b1"), on_b);
    EXPECT_TRUE(load_sync_state(b.env).excluded_books.contains("b1"));
    // Added back, the author chooses.
    EXPECT_EQ(shown(add_google_drive_book(b.env, config, "b1")), kConflict);
}

// Book "1" titled "Draft-book" and book "book-1" titled "Draft" would both
// be "Draft-book-1.zpb": the second gets a name of its own, each sync writes
// only its own file, and another device receives both.
TEST_F(Overlap, TwoBooksWhoseDriveNamesCoincideKeepTheirOwnFiles) {
    const std::string one = sealed_book("1", "Draft-book", "first");
    const std::string other = sealed_book("book-1", "Draft", "second");
    a.save("1", one);
    a.save("book-1", other);
    ASSERT_EQ(shown(sync_google_drive(a.env, config)), kInStep);
    EXPECT_EQ(drive_names(), (std::vector<std::string>{"One-b1.zpb", "Draft-book-1.zpb", "Draft-book-1 (2).zpb"}));
    EXPECT_EQ(drive(), (std::vector<std::string>{v0, one, other}));

    google.clear_requests();
    ASSERT_EQ(shown(sync_google_drive(a.env, config)), kInStep);
    ASSERT_EQ(shown(sync_google_drive_book(a.env, config, "book-1")), kInStep);
    for (const auto& r : google.requests()) EXPECT_TRUE(r.method == "GET" || r.path == "/token") << r.method << r.path;

    ASSERT_EQ(shown(sync_google_drive(b.env, config)), R"({"conflicts":[],"downloaded":2})");
    EXPECT_EQ(b.read("1"), one);
    EXPECT_EQ(b.read("book-1"), other);
    // An edit of either goes to its own file only.
    const std::string edited = sealed_book("book-1", "Draft", "second, edited");
    b.save("book-1", edited);
    ASSERT_EQ(shown(sync_google_drive_book(b.env, config, "book-1")), kInStep);
    EXPECT_EQ(drive(), (std::vector<std::string>{v0, one, edited}));
}

// A Drive file of the book's name that cannot be opened is never written.
TEST_F(Overlap, AnUnreadableDriveFileIsLeftAloneAndNamed) {
    google.put_drive_file(account, "Two-b2.zpb", "not a book");
    const std::string two = sealed_book("b2", "Two", "new on A");
    a.save("b2", two);
    const std::string on_a = sealed_book("b1", "One", "Edited on A.");
    a.save("b1", on_a);

    const Answer answer = sync_google_drive(a.env, config);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ((*answer)["downloaded"], 0);
    EXPECT_EQ((*answer)["skipped"], Json{"Two-b2.zpb in Google Drive"});
    EXPECT_EQ((*answer)["message"],
              "One book was not synced: Two-b2.zpb in Google Drive (Unable to read encrypted book metadata).");
    EXPECT_EQ(drive_names(), (std::vector<std::string>{"One-b1.zpb", "Two-b2.zpb", "Two-b2 (2).zpb"}));
    EXPECT_EQ(drive(), (std::vector<std::string>{on_a, "not a book", two}));
    const Answer there = sync_google_drive(b.env, config);
    ASSERT_TRUE(there.ok()) << there.error();
    EXPECT_EQ((*there)["downloaded"], 2);
    EXPECT_EQ(b.read("b1"), on_a);
    EXPECT_EQ(b.read("b2"), two);
}

// An upload Google carried out but answered past the time-out: the Drive
// copy is this device's own, so the next edit goes up without a question.
TEST_F(Overlap, AnUploadAnsweredLateIsNoConflictWithItself) {
    config.request_time_limit = std::chrono::milliseconds(500);
    const std::string v1 = sealed_book("b1", "One", "Begun. More.");
    a.save("b1", v1);
    google.script("update", test::FakeAnswer::delayed(std::chrono::milliseconds(1500)));
    EXPECT_NE(shown(sync_google_drive(a.env, config)).find("Operation timed out"), std::string::npos);
    ASSERT_EQ(drive(), std::vector<std::string>{v1});

    const std::string v2 = sealed_book("b1", "One", "Begun. More. And more.");
    a.save("b1", v2);
    EXPECT_EQ(shown(sync_google_drive_book(a.env, config, "b1")), kInStep);
    EXPECT_EQ(drive(), std::vector<std::string>{v2});
    EXPECT_TRUE(unconfirmed_of(load_sync_state(a.env), account).empty());
    EXPECT_EQ(shown(sync_google_drive(b.env, config)), kOneDownload);
    EXPECT_EQ(b.read("b1"), v2);
}

// A removes the book from Drive, adds it back (a new Drive file) and types
// on; B changed nothing since it last synced: it takes A's text, no question.
TEST_F(Overlap, ADeviceThatChangedNothingTakesABookAddedBackElsewhere) {
    ASSERT_EQ(shown(remove_google_drive_book(a.env, config, "b1")), "true");
    ASSERT_EQ(shown(add_google_drive_book(a.env, config, "b1")), "null");
    const std::string on_a = sealed_book("b1", "One", "Begun. Typed after adding back.");
    a.save("b1", on_a);
    ASSERT_EQ(shown(sync_google_drive_book(a.env, config, "b1")), kInStep);

    EXPECT_EQ(shown(sync_google_drive(b.env, config)), kOneDownload);
    EXPECT_EQ(b.read("b1"), on_a);
    EXPECT_EQ(shown(sync_google_drive(c.env, config)), kOneDownload);
    EXPECT_EQ(drive(), std::vector<std::string>{on_a});
}

// B deleted the book here, then, signed in to another account, a library
// sync restored that account's older copy and failed on a later book. Back
// on the first account, the restored copy is no edit made here: B is asked,
// and its edit stays on Drive.
TEST_F(Overlap, ACopyRestoredFromAnotherAccountBeforeAFailureIsNoEditHere) {
    const std::string other = "second@example.com";
    b.connect(google, other);
    ASSERT_EQ(shown(sync_google_drive(b.env, config)), kInStep);
    b.connect(google, account);
    const std::string on_b = sealed_book("b1", "One", "Begun. Edited on B.");
    b.save("b1", on_b);
    ASSERT_EQ(shown(sync_google_drive(b.env, config)), kInStep);

    std::filesystem::remove(b.library() / "b1.zpb");
    b.save("b2", sealed_book("b2", "Two", "Only on B."));
    b.connect(google, other);
    google.script("create", test::FakeAnswer{500, R"({"error":{"message":"refused"}})"});
    ASSERT_FALSE(sync_google_drive(b.env, config).ok());
    ASSERT_EQ(b.read("b1"), v0);

    b.connect(google, account);
    EXPECT_EQ(shown(sync_google_drive(b.env, config)), kConflict);
    EXPECT_EQ(drive(), (std::vector<std::string>{on_b, b.read("b2")}));
}

// A real conflict names each side's time of change, size and version.
TEST_F(Overlap, AConflictShowsEachSide) {
    const std::string on_a = dated_book("b1", "One", "Edited on A, a longer text.", 1'700'000'000'000);
    const std::string on_b = dated_book("b1", "One", "On B.", 1'700'000'500'000);
    a.save("b1", on_a);
    ASSERT_EQ(shown(sync_google_drive(a.env, config)), kInStep);
    b.save("b1", on_b);
    const Answer answer = sync_google_drive(b.env, config);
    ASSERT_TRUE(answer.ok());
    const Json expected = {{"book_id", "b1"},
                           {"title", "One"},
                           {"local", {{"modified_at", 1'700'000'500'000}, {"size", on_b.size()}, {"hash", content_hash(on_b)}}},
                           {"remote", {{"modified_at", 1'700'000'000'000}, {"size", on_a.size()}, {"hash", content_hash(on_a)}}}};
    EXPECT_EQ((*answer)["conflicts"], Json::array({expected}));
}

// One Drive job never waits without bound for another: a job that finds
// another running past the limit says so; the one running is not disturbed.
TEST_F(Overlap, AJobWaitsForAnotherOnlySoLong) {
    config.job_wait_limit = std::chrono::milliseconds(200);
    google.hold("list");
    auto running = std::async(std::launch::async, [&] { return sync_google_drive(a.env, config); });
    ASSERT_TRUE(test::wait_until([&] { return google.held("list"); })) << "the list request never reached the fake Google";
    const std::string busy = "error: Another Google Drive task is still running. Try again when it has finished.";
    EXPECT_EQ(shown(sync_google_drive_book(b.env, config, "b1")), busy);
    EXPECT_EQ(shown(resolve_google_drive_conflict(b.env, config, "b1", "local", {})), busy);
    EXPECT_EQ(shown(add_google_drive_book(b.env, config, "b1")), busy);
    google.release("list");
    EXPECT_EQ(shown(running.get()), kInStep);
}

// A service whose listing never ends holds no Drive command: the sync ends
// with a message, and the next command runs.
TEST_F(Overlap, AnEndlessListingEndsTheSyncWithAMessage) {
    for (int i = 0; i < 3; ++i) google.script("list", {200, R"({"files":[],"nextPageToken":"same"})"});
    EXPECT_EQ(shown(sync_google_drive(a.env, config)),
              "error: Google Drive kept sending more pages of the same file listing, so the listing was stopped. Try "
              "again later.");
    google.clear_scripts();
    EXPECT_EQ(shown(sync_google_drive(a.env, config)), kInStep);
}

}  // namespace
}  // namespace zp::drive
