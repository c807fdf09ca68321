// Adding a book to Drive, removing it and settling a conflict, against the
// fake: the commands' local steps and answers, the jobs' requests, the sync
// state they leave, and jobs that throw.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "drive/drive_commands.h"
#include "drive/book_jobs.h"
#include "drive/connection_files.h"
#include "drive/drive_files.h"
#include "drive/sync.h"
#include "drive/sync_state.h"
#include "host/router.h"
#include "host/task_pool.h"
#include "storage/book_files.h"
#include "storage/envelope.h"
#include "storage/storage_location.h"
#include "tests/cpp/support/drive_device.h"
#include "tests/cpp/support/temp_dir.h"
#include "tests/cpp/support/wait.h"
#include "tests/fake_google/fake_google.h"

namespace zp::drive {
namespace {

using test::sealed_book;

// A test device with one added helper: exclude puts a book id into the device's saved excluded
// set, the state a removal from Drive leaves behind.
struct Device : test::DriveDevice {
    void exclude(const std::string& id) {
        ASSERT_TRUE(update_sync_state(env, [&](GoogleDriveSyncState& s) { s.excluded_books.insert(id); }).ok());
    }
};

// Answers are compared as the strings in the expectations below: "error: " plus the message for a
// failure, and JSON text otherwise.
std::string shown(const Answer& a) { return test::shown_plain(a); }
using test::asked;

// Both devices connect to the same account of one fake Google before each test, so they share a
// Drive and each sees what the other uploads.
struct BookJobsTest : ::testing::Test {
    test::FakeGoogle google;
    // Initialised from google, which is declared first and so built first.
    GoogleConfig config = google.config();
    Device a, b;
    const std::string alice = "alice@example.com";
    void SetUp() override {
        a.connect(google, alice);
        b.connect(google, alice);
    }
    // name -> content of Alice's Drive, in creation order.
    std::vector<std::pair<std::string, std::string>> drive() {
        std::vector<std::pair<std::string, std::string>> out;
        for (auto& f : google.drive_files(alice)) out.emplace_back(f.name, f.content);
        return out;
    }
    // Requests that change Drive.
    int writes() {
        int n = 0;
        // Counts each POST except the token request, and every PATCH and DELETE. Listings,
        // downloads and token refreshes do not count, so zero means Drive was left as it was.
        for (auto& r : google.requests()) n += (r.method == "POST" && r.path != "/token") || r.method == "PATCH" || r.method == "DELETE";
        return n;
    }
};

TEST_F(BookJobsTest, AddFailsInItsLocalStepsWithoutTouchingTheNetwork) {
    a.save("b1", sealed_book("b1", "One"));
    a.save("b2", sealed_book("other", "Other"));
    a.save("b3", "not a sealed book");
    // Each case fails before any request is made: a missing file; ids with a slash, of 129
    // characters or empty; a file whose sealed id differs from the id it is saved under; and bytes
    // that are no sealed book.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"nope", "error: The local book could not be found"},
        {"b/1", "error: Invalid book id"},
        {std::string(129, 'x'), "error: Invalid book id"},
        {"", "error: Invalid book id"},
        {"b2", "error: The local book id does not match its saved data"},
        {"b3", "error: Unable to read encrypted book metadata"},
    };
    for (const auto& [id, error] : cases) {
        SCOPED_TRACE(id);
        EXPECT_EQ(shown(add_google_drive_book(a.env, config, id)), error);
    }
    // Checked after every case has run: none of them sent a request, not even a token request.
    EXPECT_TRUE(google.requests().empty());
}

TEST_F(BookJobsTest, AddUploadsAMissingBookAndTakesItOutOfTheExcludedSet) {
    // A title made only of whitespace: the file in Drive is named "Untitled book-b1.zpb", while
    // books with titles get names like "One-b1.zpb".
    const std::string spaces = sealed_book("b1", " \t ");
    a.save("b1", spaces);
    a.exclude("b1");
    // b2 is excluded too, to show that only the added book leaves the set.
    a.exclude("b2");
    EXPECT_EQ(shown(add_google_drive_book(a.env, config, "b1")), "null");
    EXPECT_EQ(drive(), (std::vector<std::pair<std::string, std::string>>{{"Untitled book-b1.zpb", spaces}}));
    const auto state = load_sync_state(a.env);
    EXPECT_EQ(state.excluded_books, std::set<std::string>{"b2"});
    // The agreement recorded under the account holds the content hash of exactly the bytes
    // uploaded.
    EXPECT_EQ(agreements_of(state, alice).at("b1").hash, content_hash(spaces));
    EXPECT_TRUE(google.violations().empty());

    // Added again with Drive holding the same bytes: recorded, nothing sent.
    google.clear_requests();
    // The second add finds Drive already holding these bytes, answers null and writes nothing.
    EXPECT_EQ(shown(add_google_drive_book(a.env, config, "b1")), "null");
    EXPECT_EQ(writes(), 0);
}

TEST_F(BookJobsTest, AFailedUploadLeavesTheBookExcluded) {
    a.save("b1", sealed_book("b1", "One"));
    a.exclude("b1");
    // The create request is scripted to fail with a 403; the answer carries Drive's message
    // followed by advice to reconnect.
    google.script("create", {403, R"({"error":{"message":"Request had insufficient authentication scopes."}})"});
    EXPECT_EQ(shown(add_google_drive_book(a.env, config, "b1")),
              "error: Google Drive upload failed (HTTP 403 Forbidden): Request had insufficient authentication scopes. "
              "Disconnect and reconnect Google Drive to refresh its permissions.");
    // The failed upload neither lifts the exclusion nor records an agreement.
    EXPECT_TRUE(load_sync_state(a.env).excluded_books.contains("b1"));
    EXPECT_FALSE(agreements_of(load_sync_state(a.env), alice).contains("b1"));

    Device offline;
    offline.connect(google, alice);
    offline.save("b1", sealed_book("b1", "One"));
    GoogleConfig nowhere = config;
    // Both endpoints point at a loopback port where no service is expected. Only the "error: "
    // prefix is checked, because the message comes from the system's connection failure.
    nowhere.oauth_url = nowhere.api_url = "http://127.0.0.1:1";
    EXPECT_TRUE(shown(add_google_drive_book(offline.env, nowhere, "b1")).starts_with("error: "));
}

// After this device removed the book, the other device put it back and edited
// it: adding it here must not overwrite those edits.
TEST_F(BookJobsTest, AddOverANewerDriveCopyIsAConflictAndSendsNothing) {
    const std::string v1 = sealed_book("b1", "One", "v1");
    a.save("b1", v1);
    // Both devices agree with Drive on v1. Then a removes the book from Drive, b's next library
    // sync uploads its copy again, and b pushes an edit.
    ASSERT_TRUE(sync_library_with_drive(a.env, config).ok());
    ASSERT_TRUE(sync_library_with_drive(b.env, config).ok());
    ASSERT_EQ(shown(remove_google_drive_book(a.env, config, "b1")), "true");
    ASSERT_TRUE(sync_library_with_drive(b.env, config).ok());  // b uploads it again
    const std::string theirs = sealed_book("b1", "One", "edited on b");
    b.save("b1", theirs);
    ASSERT_TRUE(sync_book_with_drive(b.env, config, "b1").ok());

    google.clear_requests();
    // The add finds a Drive copy that differs from anything a agreed on, so it reports a conflict
    // and uploads nothing. The title is "One" in both copies.
    EXPECT_EQ(shown(add_google_drive_book(a.env, config, "b1")), R"({"conflicts":[{"book_id":"b1","title":"One"}],"downloaded":0})");
    EXPECT_EQ(writes(), 0);
    EXPECT_EQ(drive(), (std::vector<std::pair<std::string, std::string>>{{"One-b1.zpb", theirs}}));
    EXPECT_EQ(a.read("b1"), v1);
    // The book is back in Drive backup, the conflict waits for the author.
    EXPECT_FALSE(load_sync_state(a.env).excluded_books.contains("b1"));
    // No agreement is recorded, so the single-book sync below reports the same conflict again
    // instead of taking either copy as settled.
    EXPECT_FALSE(agreements_of(load_sync_state(a.env), alice).contains("b1"));
    EXPECT_EQ(shown(Answer(sync_result_json(*sync_book_with_drive(a.env, config, "b1")))),
              R"({"conflicts":[{"book_id":"b1","title":"One"}],"downloaded":0})");
}

TEST_F(BookJobsTest, RemoveDeletesEveryCopyOfTheBookAndExcludesIt) {
    a.save("b1", sealed_book("b1", "One"));
    a.save("b2", sealed_book("b2", "Two"));
    ASSERT_TRUE(sync_library_with_drive(a.env, config).ok());
    // A second Drive copy of b1 under another name, and a file whose content is no book; the
    // latter must survive the removal.
    google.put_drive_file(alice, "Stray-b1.zpb", sealed_book("b1", "Stray"));
    google.put_drive_file(alice, "Broken-b9.zpb", "not a book");
    // Auto sync is switched on to check that the removal leaves that setting as it was.
    ASSERT_TRUE(set_google_drive_auto_sync(a.env, true).ok());

    // The stray copy holds a version this device never had: it is kept
    // here before it goes, so the removal loses nothing.
    EXPECT_EQ(shown(remove_google_drive_book(a.env, config, "b1")), R"({"deleted":true,"downloaded":1})");
    // The stray version was downloaded over the local copy before the Drive copies were deleted.
    EXPECT_EQ(storage::read_book_metadata(a.read("b1"))->title, "Stray");
    std::vector<std::string> left;
    for (auto& [name, _] : drive()) left.push_back(name);
    // Both b1 copies are gone; the other book and the unreadable file remain, in creation order.
    EXPECT_EQ(left, (std::vector<std::string>{"Two-b2.zpb", "Broken-b9.zpb"}));
    auto state = load_sync_state(a.env);
    EXPECT_TRUE(state.excluded_books.contains("b1"));
    EXPECT_FALSE(agreements_of(state, alice).contains("b1"));
    EXPECT_TRUE(agreements_of(state, alice).contains("b2"));
    EXPECT_TRUE(state.auto_sync);

    // No copy left: false, and the book stays excluded.
    EXPECT_EQ(shown(remove_google_drive_book(a.env, config, "b1")), "false");
    EXPECT_TRUE(load_sync_state(a.env).excluded_books.contains("b1"));
}

// Every failure after the exclusion is saved: the book stays excluded, one
// line on standard error, and an answer that says the removal failed and why.
TEST_F(BookJobsTest, AFailedRemovalSaysSo) {
    // Each case breaks a different step of the removal on a fresh device: the connection, the
    // token refresh, the listing, the download, the deletion. An empty expected error checks only
    // that some message is given.
    struct Case {
        std::string name;
        std::function<void(GoogleConfig&)> arrange;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"offline", [](GoogleConfig& c) { c.oauth_url = c.api_url = "http://127.0.0.1:1"; }, ""},
        {"token refused",
         [&](GoogleConfig&) { google.script("token", {401, R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})"}); },
         ""},
        {"listing refused", [&](GoogleConfig&) { google.script("list", {403, "{}"}); },
         "Google Drive file listing failed (HTTP 403 Forbidden): Google Drive rejected the request. Disconnect and "
         "reconnect Google Drive to refresh its permissions."},
        {"download fails before the copy",
         [&](GoogleConfig&) { google.script("download", {500, "{}"}); }, "Google Drive download failed"},
        {"deletion refused", [&](GoogleConfig&) { google.script("delete", {500, "{}"}); }, "Google Drive deletion failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        google.clear_scripts();
        Device d;
        d.connect(google, alice);
        d.save("b1", sealed_book("b1", "One"));
        ASSERT_TRUE(sync_library_with_drive(d.env, config).ok());
        // Counted after the sync's upload, to show that a failed removal deletes no Drive file.
        const size_t files_before = google.drive_files(alice).size();
        GoogleConfig used = config;
        c.arrange(used);
        ::testing::internal::CaptureStderr();
        const Answer answer = remove_google_drive_book(d.env, used, "b1");
        const std::string err = ::testing::internal::GetCapturedStderr();
        // A failed removal is still an ok answer, an object with deleted false and the reason, not
        // an error answer.
        ASSERT_TRUE(answer.ok()) << answer.error();
        EXPECT_EQ((*answer)["deleted"], false);
        const std::string error = (*answer)["error"].get<std::string>();
        EXPECT_FALSE(error.empty());
        if (!c.error.empty()) {
            EXPECT_EQ(error, c.error);
        }
        // The same reason goes to standard error, once, behind a fixed prefix.
        EXPECT_EQ(err, "Google Drive deletion could not be completed: " + error + "\n");
        EXPECT_EQ(google.drive_files(alice).size(), files_before);
        EXPECT_TRUE(load_sync_state(d.env).excluded_books.contains("b1"));
        EXPECT_FALSE(agreements_of(load_sync_state(d.env), alice).contains("b1"));
        // Clean up this case's copy for the next one.
        google.clear_scripts();
        // With the scripts cleared and the working config, the same removal succeeds. This deletes
        // the case's copy, so the next case's device starts with no b1 in the shared Drive.
        ASSERT_EQ(shown(remove_google_drive_book(d.env, config, "b1")), "true");
    }
}

TEST_F(BookJobsTest, RemoveWithAnInvalidIdOrAnUnsavableStateChangesNothing) {
    EXPECT_EQ(shown(remove_google_drive_book(a.env, config, "b 1")), "error: Invalid book id");
    // The invalid id is refused before the sync state file is ever written.
    EXPECT_FALSE(std::filesystem::exists(a.env.data_dir / kSyncStateFileName));
    // The state file's place is taken by a folder: the save fails, no job runs.
    std::filesystem::create_directories(a.env.data_dir / kSyncStateFileName / "x");
    google.clear_requests();
    EXPECT_TRUE(shown(remove_google_drive_book(a.env, config, "b1")).starts_with("error: "));
    EXPECT_TRUE(google.requests().empty());
}

TEST_F(BookJobsTest, ResolveRefusesAnyChoiceButLocalOrRemoteBeforeAnything) {
    Device fresh;
    // Choices are matched exactly and case-sensitively. Capitals, the empty string, a leading
    // space and "both" are all refused, here with an invalid id and no versions as well.
    for (const std::string keep : {"Local", "", "REMOTE", " local", "both"}) {
        SCOPED_TRACE(keep);
        EXPECT_EQ(shown(resolve_google_drive_conflict(fresh.env, config, "b/1", keep, {})), "error: Invalid conflict choice");
    }
    // The choice is checked first of all: the device's data directory is not even created, and no
    // request goes out.
    EXPECT_FALSE(std::filesystem::exists(fresh.env.data_dir));
    EXPECT_TRUE(google.requests().empty());
}

// Leaves device a in a conflict over b1. Both devices agree on v1, each edits it, b pushes its
// edit, and a's full sync then finds the conflict. b7 is excluded to check that resolving leaves
// other exclusions alone.
struct Conflicted : BookJobsTest {
    std::string mine, theirs;
    ShownVersions versions;
    void SetUp() override {
        BookJobsTest::SetUp();
        a.save("b1", sealed_book("b1", "One", "v1"));
        ASSERT_TRUE(sync_library_with_drive(a.env, config).ok());
        ASSERT_TRUE(sync_library_with_drive(b.env, config).ok());
        mine = sealed_book("b1", "Mine", "edited on a");
        theirs = sealed_book("b1", "Theirs", "edited on b");
        a.save("b1", mine);
        b.save("b1", theirs);
        ASSERT_TRUE(sync_book_with_drive(b.env, config, "b1").ok());
        a.exclude("b7");
        const Answer conflict = sync_google_drive(a.env, config);
        ASSERT_EQ(shown(conflict), R"({"conflicts":[{"book_id":"b1","title":"Mine"}],"downloaded":0})");
        // The hashes of the two copies the conflict answer showed, passed back when resolving.
        versions = asked(conflict);
    }
    // Checks the state a resolution must leave: the kept bytes here and as the only Drive copy,
    // the agreement on their hash, b7 still excluded, and a further sync that finds no conflict,
    // downloads nothing and writes nothing.
    void expect_settled(const std::string& kept) {
        EXPECT_EQ(a.read("b1"), kept);
        ASSERT_EQ(drive().size(), 1u);
        EXPECT_EQ(drive()[0].second, kept);
        const auto state = load_sync_state(a.env);
        EXPECT_EQ(agreements_of(state, alice).at("b1").hash, content_hash(kept));
        EXPECT_EQ(state.excluded_books, std::set<std::string>{"b7"});
        // One more sync finds nothing to do.
        google.clear_requests();
        auto again = sync_library_with_drive(a.env, config);
        ASSERT_TRUE(again.ok()) << again.error();
        EXPECT_EQ(sync_result_json(*again).dump(), R"({"conflicts":[],"downloaded":0})");
        EXPECT_EQ(writes(), 0);
    }
};

TEST_F(Conflicted, KeepingDrivesCopyWritesItHere) {
    EXPECT_EQ(shown(resolve_google_drive_conflict(a.env, config, "b1", "remote", versions)), "null");
    expect_settled(theirs);
    // The Drive file takes its name from the kept copy's title.
    EXPECT_EQ(drive()[0].first, "Theirs-b1.zpb");
}

TEST_F(Conflicted, KeepingThisDevicesCopyReplacesDrives) {
    EXPECT_EQ(shown(resolve_google_drive_conflict(a.env, config, "b1", "local", versions)), "null");
    expect_settled(mine);
    // Replacing Drive's copy also renames the file after this device's title.
    EXPECT_EQ(drive()[0].first, "Mine-b1.zpb");
    // The other device then downloads the kept copy.
    auto other = sync_library_with_drive(b.env, config);
    // b's agreement was on its own pushed copy, which has since been replaced, and b has made no
    // edit since, so it downloads the kept copy without a conflict.
    EXPECT_EQ(sync_result_json(*other).dump(), R"({"conflicts":[],"downloaded":1})");
    EXPECT_EQ(b.read("b1"), mine);
}

TEST_F(Conflicted, KeepingThisDevicesUnreadableCopyLeavesDrivesCopyAlone) {
    // Keeping "local" reads and checks this device's copy before anything is written. Damaged
    // bytes and bytes sealed for another id are both refused, and Drive gets no write.
    a.save("b1", "damaged");
    google.clear_requests();
    EXPECT_EQ(shown(resolve_google_drive_conflict(a.env, config, "b1", "local", versions)),
              "error: Unable to read encrypted book metadata");
    EXPECT_EQ(writes(), 0);
    a.save("b1", sealed_book("b2", "Another book"));
    EXPECT_EQ(shown(resolve_google_drive_conflict(a.env, config, "b1", "local", versions)),
              "error: The local book id does not match its saved data");
    EXPECT_EQ(writes(), 0);
    // Drive still holds b's edit after both refusals.
    EXPECT_EQ(drive()[0].second, theirs);
}

// Which of two Drive copies the author saw is unknown: nothing is written.
TEST_F(Conflicted, TwoDriveCopiesAreReportedAndNeitherIsReplaced) {
    const std::string stray = sealed_book("b1", "Stray", "second copy");
    // A second Drive copy of b1 that appears after the conflict was shown; both copies stay
    // untouched.
    google.put_drive_file(alice, "Stray-b1.zpb", stray);
    EXPECT_EQ(shown(resolve_google_drive_conflict(a.env, config, "b1", "local", versions)),
              "error: Google Drive contains duplicate copies of this book. Remove the duplicate before syncing.");
    EXPECT_EQ(drive(), (std::vector<std::pair<std::string, std::string>>{{"Theirs-b1.zpb", theirs}, {"Stray-b1.zpb", stray}}));
}

TEST_F(Conflicted, NoDownloadableDriveCopyIsReported) {
    // Every download fails with a 500, so Drive's copy cannot be fetched and the local file stays
    // as it was.
    google.script("download", {500, "{}"});
    EXPECT_EQ(shown(resolve_google_drive_conflict(a.env, config, "b1", "remote", versions)),
              "error: Google Drive download failed");
    EXPECT_EQ(a.read("b1"), mine);
    // Unknown and malformed ids are refused with their own messages, whatever versions are passed.
    EXPECT_EQ(shown(resolve_google_drive_conflict(a.env, config, "nope", "remote", versions)),
              "error: The local book could not be found");
    EXPECT_EQ(shown(resolve_google_drive_conflict(a.env, config, "b.1", "remote", versions)), "error: Invalid book id");
}

TEST_F(Conflicted, KeepingDrivesCopyNeverOverwritesASaveMadeMeanwhile) {
    // The fake holds the download request so that a save can land while the resolution waits on
    // it.
    google.hold("download");
    std::future<Answer> resolving =
        std::async(std::launch::async, [&] { return resolve_google_drive_conflict(a.env, config, "b1", "remote", versions); });
    ASSERT_TRUE(test::wait_until([&] { return google.held("download"); })) << "the download request never reached the fake Google";
    const std::string typed = sealed_book("b1", "Mine", "typed while resolving");
    // A save made after the conflict was shown and before the download finishes.
    a.save("b1", typed);
    google.release("download");
    EXPECT_EQ(shown(resolving.get()),
              "error: The book was saved on this device while the conflict was being settled. Sync it again to choose a copy.");
    EXPECT_EQ(a.read("b1"), typed);
    // The agreement is not set to Drive's copy, since that copy was never written here.
    EXPECT_FALSE(agreements_of(load_sync_state(a.env), alice).at("b1").hash == content_hash(theirs));
}

// A removal made while an add is on its way wins: the book stays out of Drive.
TEST_F(BookJobsTest, ARemovalDuringAnAddStands) {
    a.save("b1", sealed_book("b1", "One"));
    // The create request is held, so the add is in the middle of its upload when the removal
    // starts.
    google.hold("create");
    std::future<Answer> adding = std::async(std::launch::async, [&] { return add_google_drive_book(a.env, config, "b1"); });
    ASSERT_TRUE(test::wait_until([&] { return google.held("create"); })) << "the create request never reached the fake Google";
    std::future<Answer> removing = std::async(std::launch::async, [&] { return remove_google_drive_book(a.env, config, "b1"); });
    // Waiting until the exclusion is saved makes sure the removal has begun before the upload is
    // released.
    ASSERT_TRUE(test::wait_until([&] { return load_sync_state(a.env).excluded_books.contains("b1"); }))
        << "the removal never marked the book as left out";
    google.release("create");
    // The add still answers null, but the removal answers true: it deleted what the add uploaded.
    // Drive ends up empty and the book stays excluded with no agreement.
    EXPECT_EQ(shown(adding.get()), "null");
    EXPECT_EQ(shown(removing.get()), "true");
    EXPECT_TRUE(drive().empty());
    EXPECT_TRUE(load_sync_state(a.env).excluded_books.contains("b1"));
    EXPECT_FALSE(agreements_of(load_sync_state(a.env), alice).contains("b1"));
}

// A job that throws is answered behind its command's prefix; the pool that
// ran it goes on serving.
TEST_F(BookJobsTest, AJobThatThrowsIsAFailedWorkerAndTheProgramGoesOn) {
    a.save("b1", sealed_book("b1", "One"));
    // A single worker, so the last call shows that the thread which saw every throw still runs
    // jobs.
    TaskPool pool(1);
    // Posts a command body to the pool and blocks on its answer; the promise is shared so the
    // posted lambda can carry it.
    auto on_pool = [&](std::function<Answer()> body) {
        auto promise = std::make_shared<std::promise<Answer>>();
        EXPECT_TRUE(pool.post([promise, body] { promise->set_value(body()); }));
        return promise->get_future().get();
    };
    // Each command takes its job as an optional last argument. A job that throws becomes an error
    // answer naming the command's worker, followed by the exception's message.
    EXPECT_EQ(shown(on_pool([&] {
                  return add_google_drive_book(a.env, config, "b1", [](auto&&...) -> Result<SyncResult> { throw std::runtime_error("boom"); });
              })),
              "error: Google Drive upload worker failed: boom");
    EXPECT_EQ(shown(on_pool([&] {
                  return sync_google_drive(a.env, config, [](auto&&...) -> Result<SyncResult> { throw std::bad_alloc(); });
              })),
              "error: Google Drive sync worker failed: std::bad_alloc");
    EXPECT_EQ(shown(on_pool([&] {
                  return sync_google_drive_book(a.env, config, "b1",
                                                [](auto&&...) -> Result<SyncResult> { throw std::runtime_error("x"); });
              })),
              "error: Google Drive book sync worker failed: x");
    // A thrown value that is no std::exception is answered as "unknown failure".
    EXPECT_EQ(shown(on_pool([&] {
                  return resolve_google_drive_conflict(a.env, config, "b1", "local", {},
                                                       [](auto&&...) -> Result<SyncResult> { throw 7; });
              })),
              "error: Google Drive conflict worker failed: unknown failure");
    ::testing::internal::CaptureStderr();
    // A removal's worker failure is answered like its network failures above: an object with
    // deleted false, one line on standard error, and the exclusion kept.
    EXPECT_EQ(shown(on_pool([&] {
                  return remove_google_drive_book(a.env, config, "b1", [](auto&&...) -> Result<Removal> { throw std::runtime_error("boom"); });
              })),
              R"({"deleted":false,"error":"Google Drive deletion worker failed: boom"})");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Google Drive deletion worker failed: boom\n");
    EXPECT_TRUE(load_sync_state(a.env).excluded_books.contains("b1"));
    // Still serving.
    EXPECT_EQ(shown(on_pool([&] { return add_google_drive_book(a.env, config, "b1"); })), "null");
}

// All five Drive commands through the router, as the page calls them.
TEST_F(BookJobsTest, TheFiveDriveCommandsThroughTheRouter) {
    // Two workers. Services carries what the router gives each command here: device a's data
    // directory, the pool and the Google config.
    TaskPool pool(2);
    Services services;
    services.data_dir = a.env.data_dir;
    services.pool = &pool;
    services.google = &config;
    // Builds a command call the way the page sends one and waits for the callback's answer through
    // a promise; each call here is expected to be accepted.
    auto answer = [&](const std::string& name, Json args) {
        auto promise = std::make_shared<std::promise<Answer>>();
        CommandCall c;
        c.name = name;
        c.args = std::move(args);
        EXPECT_TRUE(invoke_handler(c, services, [promise](Answer r) { promise->set_value(std::move(r)); }));
        return promise->get_future().get();
    };
    auto call = [&](const std::string& name, Json args) { return shown(answer(name, std::move(args))); };
    const std::string v1 = sealed_book("b1", "One", "v1");
    a.save("b1", v1);
    EXPECT_EQ(call("add_google_drive_book", {{"bookId", "b1"}}), "null");
    // b, which never agreed with Drive, keeps its own copy; a edits too.
    const std::string theirs = sealed_book("b1", "One", "b's");
    b.save("b1", theirs);
    // b settles in favour of its own copy, passing its hash as the local one and v1's as the
    // remote one. That puts b's copy in Drive, which a then conflicts with once it edits.
    ASSERT_TRUE(resolve_drive_conflict(b.env, config, "b1", "local", {content_hash(theirs), content_hash(v1)}).ok());
    a.save("b1", sealed_book("b1", "One", "a's"));
    EXPECT_EQ(call("sync_google_drive", Json::object()), R"({"conflicts":[{"book_id":"b1","title":"One"}],"downloaded":0})");
    const Answer conflict = answer("sync_google_drive_book", {{"bookId", "b1"}});
    EXPECT_EQ(shown(conflict), R"({"conflicts":[{"book_id":"b1","title":"One"}],"downloaded":0})");
    // Arguments arrive under camelCase keys; without localHash the router refuses the call with a
    // message naming the key.
    EXPECT_EQ(call("resolve_google_drive_conflict", {{"bookId", "b1"}, {"keep", "remote"}}),
              "error: invalid args `localHash` for command `resolve_google_drive_conflict`: command "
              "resolve_google_drive_conflict missing required key localHash");
    const ShownVersions v = asked(conflict);
    EXPECT_EQ(call("resolve_google_drive_conflict",
                   {{"bookId", "b1"}, {"keep", "remote"}, {"localHash", v.local}, {"remoteHash", v.remote}}),
              "null");
    EXPECT_EQ(a.read("b1"), theirs);
    // The first removal deletes Drive's copy and the second finds none. An excluded book then
    // cannot be synced on its own until it is added again.
    EXPECT_EQ(call("remove_google_drive_book", {{"bookId", "b1"}}), "true");
    EXPECT_EQ(call("remove_google_drive_book", {{"bookId", "b1"}}), "false");
    EXPECT_EQ(call("sync_google_drive_book", {{"bookId", "b1"}}), "error: Add this book to Google Drive before syncing it.");
    EXPECT_EQ(call("add_google_drive_book", {{"bookId", "b1"}}), "null");
    // Adding the book again leaves the excluded set empty.
    EXPECT_EQ(load_sync_state(a.env).excluded_books.size(), 0u);
}

}  // namespace
}  // namespace zp::drive
