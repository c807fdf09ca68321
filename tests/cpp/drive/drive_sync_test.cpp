// Library and book synchronisation against the fake: the decision table, the
// jobs' answers, agreements that belong to an account, the legacy library file.
#include <gtest/gtest.h>

#include <thread>

#include "drive/connection_files.h"
#include "drive/drive_files.h"
#include "drive/sync.h"
#include "drive/sync_state.h"
#include "storage/envelope.h"
#include "storage/storage_location.h"
#include "tests/cpp/support/drive_device.h"
#include "tests/cpp/support/temp_dir.h"
#include "tests/cpp/support/wait.h"
#include "tests/fake_google/fake_google.h"

namespace zp::drive {
namespace {

using test::sealed_book;

// Cases are local bytes, remote bytes, remote file name and agreed hash, with N as the expected
// name. With no remote copy the table uploads, and with no local copy it downloads, whatever was
// agreed. Equal bytes under N only record the agreement. Otherwise, local equal to the agreed hash
// means Drive changed, so it downloads. Remote equal to the agreed hash means the local copy
// changed, so it uploads, or uses replace_and_upload when the remote name is stale. A match with
// neither side is a conflict.
TEST(SyncDecision, TheTable) {
    const std::string L = "local", R = "remote", N = "T-b.zpb";
    const std::string HL = content_hash(L), HR = content_hash(R);
    using A = SyncAction;
    struct Case {
        std::optional<std::string> local, remote;
        std::string remote_name;
        std::optional<std::string> agreed;
        A action;
    };
    const std::vector<Case> cases = {
        {L, std::nullopt, "", std::nullopt, A::upload},
        {L, std::nullopt, "", HL, A::upload},
        {std::nullopt, R, "x", HR, A::download},
        {std::nullopt, R, "x", std::nullopt, A::download},
        {L, L, N, std::nullopt, A::record},
        {L, L, "Old-b.zpb", HR, A::replace_and_upload},
        {L, R, N, HL, A::download},
        {L, R, "Old-b.zpb", HL, A::download},
        {L, R, N, HR, A::upload},
        {L, R, "Old-b.zpb", HR, A::replace_and_upload},
        {L, R, N, std::nullopt, A::conflict},
        {L, R, N, content_hash("older"), A::conflict},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& c = cases[i];
        EXPECT_EQ(decide_sync_action(c.local, c.remote, c.remote_name, c.agreed, N), c.action);
    }
}

using Device = test::DriveDevice;

// Renders a result as the JSON a command would answer, or "error: " plus the message, so
// expectations are plain string comparisons.
std::string shown(const Result<SyncResult>& r) {
    return r ? test::shown_plain(Answer(sync_result_json(*r))) : "error: " + r.error();
}

// Both devices connect as the same account of one fake Google, so they share a single Drive.
struct SyncTest : ::testing::Test {
    test::FakeGoogle google;
    GoogleConfig config = google.config();
    Device a, b;
    const std::string alice = "alice@example.com";
    void SetUp() override {
        a.connect(google, alice);
        b.connect(google, alice);
    }
    // Names of the account's Drive files, in the order the fake lists them.
    std::vector<std::string> drive() {
        std::vector<std::string> out;
        for (auto& f : google.drive_files(alice)) out.push_back(f.name);
        return out;
    }
};

TEST_F(SyncTest, UploadsDownloadsAndThenNothing) {
    // The padded title " Two " is expected in trimmed form in the Drive name Two-b2.zpb.
    const std::string one = sealed_book("b1", "One"), two = sealed_book("b2", " Two ");
    a.save("b1", one);
    a.save("b2", two);
    EXPECT_EQ(shown(sync_library_with_drive(a.env, config)), R"({"conflicts":[],"downloaded":0})");
    EXPECT_EQ(drive(), (std::vector<std::string>{"One-b1.zpb", "Two-b2.zpb"}));
    // The fake records no requests that broke the Drive protocol it checks.
    EXPECT_TRUE(google.violations().empty());

    EXPECT_EQ(shown(sync_library_with_drive(b.env, config)), R"({"conflicts":[],"downloaded":2})");
    EXPECT_EQ(b.read("b1"), one);
    EXPECT_EQ(b.read("b2"), two);

    // Nothing changed: token, listing and downloads only.
    google.clear_requests();
    EXPECT_EQ(shown(sync_library_with_drive(a.env, config)), R"({"conflicts":[],"downloaded":0})");
    // With nothing changed, a second run sends only GET requests and the token request: no upload,
    // update or delete.
    for (const auto& r : google.requests()) EXPECT_TRUE(r.method == "GET" || r.path == "/token") << r.method << r.path;
    const auto agreed = agreements_of(load_sync_state(a.env), alice);
    EXPECT_EQ(agreed.at("b1").hash, content_hash(one));
    // The agreement keeps the Drive file id; front() is b1's file because the listing above put
    // One-b1.zpb first.
    EXPECT_EQ(agreed.at("b1").file_id, google.drive_files(alice).front().id);
    // The account is named without its address.
    const std::string state_file = test::read_text(a.env.data_dir / kSyncStateFileName);
    // The state file names the account only by its key, never by its address.
    EXPECT_EQ(state_file.find("alice"), std::string::npos) << state_file;
    EXPECT_NE(state_file.find(account_key(alice)), std::string::npos) << state_file;
}

TEST_F(SyncTest, ChangesOnOneSideTravelAndChangesOnBothAreConflicts) {
    // Both devices and Drive agree on v1 before the edits start.
    a.save("b1", sealed_book("b1", "One", "v1"));
    ASSERT_TRUE(sync_library_with_drive(a.env, config).ok());
    ASSERT_TRUE(sync_library_with_drive(b.env, config).ok());

    // b edits and renames; a downloads it and Drive holds one file under the new name.
    const std::string renamed = sealed_book("b1", "One, revised", "v2");
    b.save("b1", renamed);
    // Syncing one changed book updates Drive under the new title: the old name disappears and a
    // single file remains.
    EXPECT_EQ(shown(sync_book_with_drive(b.env, config, "b1")), R"({"conflicts":[],"downloaded":0})");
    EXPECT_EQ(drive(), std::vector<std::string>{"One, revised-b1.zpb"});
    EXPECT_EQ(shown(sync_library_with_drive(a.env, config)), R"({"conflicts":[],"downloaded":1})");
    EXPECT_EQ(a.read("b1"), renamed);

    // Both edit: a conflict with the local title, on every run, nothing changed.
    a.save("b1", sealed_book("b1", "Mine", "a"));
    b.save("b1", sealed_book("b1", "Theirs", "b"));
    ASSERT_TRUE(sync_book_with_drive(b.env, config, "b1").ok());
    const std::string mine = a.read("b1");
    // The conflict is reported on every run by both jobs, and neither local nor Drive bytes
    // change.
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(shown(sync_library_with_drive(a.env, config)), R"({"conflicts":[{"book_id":"b1","title":"Mine"}],"downloaded":0})");
        EXPECT_EQ(shown(sync_book_with_drive(a.env, config, "b1")), R"({"conflicts":[{"book_id":"b1","title":"Mine"}],"downloaded":0})");
    }
    EXPECT_EQ(a.read("b1"), mine);
    EXPECT_EQ(drive(), std::vector<std::string>{"Theirs-b1.zpb"});
}

TEST_F(SyncTest, AgreementsBelongToTheAccountTheyWereMadeWith) {
    // With Alice, a's book and Drive agree on version 1.
    const std::string v1 = sealed_book("b1", "One", "v1");
    a.save("b1", v1);
    ASSERT_TRUE(sync_library_with_drive(a.env, config).ok());
    // a edits it; then a signs in as Bob, whose Drive holds the old version 1.
    const std::string v2 = sealed_book("b1", "One", "v2 newer");
    a.save("b1", v2);
    // Bob's Drive is seeded directly with v1, and the device then reconnects as Bob.
    google.put_drive_file("bob@example.com", "One-b1.zpb", v1);
    a.connect(google, "bob@example.com");
    // Under Bob the agreement on v1 means nothing: a conflict, never a download over v2.
    EXPECT_EQ(shown(sync_library_with_drive(a.env, config)), R"({"conflicts":[{"book_id":"b1","title":"One"}],"downloaded":0})");
    EXPECT_EQ(a.read("b1"), v2);
    EXPECT_EQ(shown(sync_book_with_drive(a.env, config, "b1")), R"({"conflicts":[{"book_id":"b1","title":"One"}],"downloaded":0})");
    EXPECT_EQ(a.read("b1"), v2);
}

TEST_F(SyncTest, ExclusionsBookJobTextsAndTheLegacyFile) {
    a.save("b1", sealed_book("b1", "One"));
    a.save("b2", sealed_book("b2", "Two"));
    // A file named zelto-book.zpb and a .tmp file sit in the library, yet only One-b1.zpb reaches
    // Drive.
    test::write_text(a.library() / "zelto-book.zpb", "{\"legacy\":true}");
    test::write_text(a.library() / "b3.0000.tmp", "x");
    // Excluding b2 keeps it off Drive, and it gets no agreement.
    ASSERT_TRUE(update_sync_state(a.env, [](GoogleDriveSyncState& s) { s.excluded_books.insert("b2"); }).ok());
    EXPECT_EQ(shown(sync_library_with_drive(a.env, config)), R"({"conflicts":[],"downloaded":0})");
    EXPECT_EQ(drive(), std::vector<std::string>{"One-b1.zpb"});
    EXPECT_FALSE(agreements_of(load_sync_state(a.env), alice).contains("b2"));

    EXPECT_EQ(shown(sync_book_with_drive(a.env, config, "b2")), "error: Add this book to Google Drive before syncing it.");
    // A 129-character id is rejected as invalid before any lookup.
    EXPECT_EQ(shown(sync_book_with_drive(a.env, config, std::string(129, 'x'))), "error: Invalid book id");
    EXPECT_EQ(shown(sync_book_with_drive(a.env, config, "nope")), "error: The local book could not be found");
    // The book is stored under id b4 but its data says b5, so the book job refuses it.
    a.save("b4", sealed_book("b5", "Other"));
    EXPECT_EQ(shown(sync_book_with_drive(a.env, config, "b4")), "error: The local book id does not match its saved data");

    // A second Drive file carrying book b1 under another name makes the book job and the library
    // job both refuse, each with its own wording.
    google.put_drive_file(alice, "Copy-b1.zpb", sealed_book("b1", "Copy"));
    EXPECT_EQ(shown(sync_book_with_drive(a.env, config, "b1")),
              "error: Google Drive contains duplicate copies of this book. Remove the duplicate before syncing.");
    EXPECT_EQ(shown(sync_library_with_drive(a.env, config)),
              "error: Google Drive contains duplicate copies of the same book. Remove the duplicate before syncing.");
}

TEST_F(SyncTest, NotConnectedAndRefusedRequests) {
    Device c;
    EXPECT_EQ(shown(sync_library_with_drive(c.env, config)), "error: Google Drive is not connected");
    // With the scope refused, the listing fails with the HTTP status, Google's message and a hint
    // to reconnect.
    google.set_insufficient_scope(true);
    EXPECT_EQ(shown(sync_library_with_drive(a.env, config)),
              "error: Google Drive file listing failed (HTTP 403 Forbidden): Request had insufficient authentication "
              "scopes. Disconnect and reconnect Google Drive to refresh its permissions.");
    google.set_insufficient_scope(false);
    a.save("b1", sealed_book("b1", "One"));
    // A refused upload fails the whole job, and no agreement is recorded for the book.
    google.script("create", {403, R"({"error":{"message":"Request had insufficient authentication scopes."}})"});
    EXPECT_EQ(shown(sync_library_with_drive(a.env, config)),
              "error: Google Drive upload failed (HTTP 403 Forbidden): Request had insufficient authentication scopes. "
              "Disconnect and reconnect Google Drive to refresh its permissions.");
    EXPECT_TRUE(agreements_of(load_sync_state(a.env), alice).empty());

    // A refused listing whose body is JSON but not an object says the same, with the hint.
    google.script("list", {403, "[]"});
    EXPECT_EQ(shown(sync_library_with_drive(a.env, config)),
              "error: Google Drive file listing failed (HTTP 403 Forbidden): Google Drive rejected the request. "
              "Disconnect and reconnect Google Drive to refresh its permissions.");
}

// Writers of the state that overlap never undo each other's changes.
TEST(SyncStateLock, OverlappingWritersKeepEveryChange) {
    // Eight threads make ten updates each. Even threads add file entries and odd threads add
    // exclusions, all with distinct ids, so the total reaches 80 only if no update is lost.
    test::TempDir dir;
    storage::Env env{dir.path() / "app", nullptr};
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                const std::string id = "b" + std::to_string(t) + "-" + std::to_string(i);
                ASSERT_TRUE(update_sync_state(env, [&](GoogleDriveSyncState& s) {
                    if (t % 2) s.excluded_books.insert(id);
                    else s.files[id] = {"h", ""};
                }).ok());
            }
        });
    }
    for (auto& w : writers) w.join();
    const auto state = load_sync_state(env);
    EXPECT_EQ(state.files.size() + state.excluded_books.size(), 80u);
}

}  // namespace
}  // namespace zp::drive

namespace zp::drive {
namespace {

// A save that lands while a sync runs is never overwritten by a download.
TEST_F(SyncTest, ADownloadNeverOverwritesASaveItDidNotSee) {
    // After these syncs, the second device's newer version is on Drive and agreed there, so the
    // next sync from the first device would download it.
    a.save("b1", sealed_book("b1", "One", "v1"));
    ASSERT_TRUE(sync_library_with_drive(a.env, config).ok());
    ASSERT_TRUE(sync_library_with_drive(b.env, config).ok());
    b.save("b1", sealed_book("b1", "One", "from b"));
    ASSERT_TRUE(sync_library_with_drive(b.env, config).ok());

    // The fake holds the download request open, so the job is paused mid-download while a save
    // lands.
    google.hold("download");
    std::optional<Result<SyncResult>> result;
    std::thread job([&] { result = sync_library_with_drive(a.env, config); });
    ASSERT_TRUE(test::wait_until([&] { return google.held("download"); })) << "the download request never reached the fake Google";
    // The author saves on a while the job downloads.
    const std::string saved_meanwhile = sealed_book("b1", "One", "typed during the sync");
    a.save("b1", saved_meanwhile);
    google.release("download");
    job.join();
    // The save moved the local bytes away from what the job had read, so the job reports a
    // conflict and downloads nothing.
    EXPECT_EQ(shown(*result), R"({"conflicts":[{"book_id":"b1","title":"One"}],"downloaded":0})");
    EXPECT_EQ(a.read("b1"), saved_meanwhile);
}

// A removal from Drive made while a job runs is not undone by the job's save.
TEST_F(SyncTest, AnExclusionMadeDuringAJobStands) {
    a.save("b1", sealed_book("b1", "One"));
    // The upload is held while other writers change the state. After release, the job's own state
    // write must keep both changes, and it records no agreement for the book excluded meanwhile.
    google.hold("create");
    std::optional<Result<SyncResult>> result;
    std::thread job([&] { result = sync_library_with_drive(a.env, config); });
    ASSERT_TRUE(test::wait_until([&] { return google.held("create"); })) << "the create request never reached the fake Google";
    ASSERT_TRUE(set_google_drive_auto_sync(a.env, true).ok());
    ASSERT_TRUE(update_sync_state(a.env, [](GoogleDriveSyncState& s) { s.excluded_books.insert("b1"); }).ok());
    google.release("create");
    job.join();
    ASSERT_TRUE(result->ok()) << result->error();
    const auto state = load_sync_state(a.env);
    EXPECT_TRUE(state.auto_sync);
    EXPECT_TRUE(state.excluded_books.contains("b1"));
    EXPECT_FALSE(agreements_of(state, alice).contains("b1"));
}

}  // namespace
}  // namespace zp::drive

#include <future>

#include "host/router.h"
#include "host/task_pool.h"

namespace zp::drive {
namespace {

TEST_F(SyncTest, BothSyncCommandsAnswerThroughTheRouter) {
    // The handlers run on the pool and answer through a callback; the callback fulfils a promise
    // that the calling lambda waits on.
    TaskPool pool(2);
    Services services;
    services.data_dir = a.env.data_dir;
    services.pool = &pool;
    services.google = &config;
    a.save("b1", sealed_book("b1", "One"));
    auto call = [&](const std::string& name, Json args) {
        auto promise = std::make_shared<std::promise<Answer>>();
        CommandCall c;
        c.name = name;
        c.args = std::move(args);
        // Both command names are expected to be accepted by invoke_handler; the answer arrives
        // later through the callback.
        EXPECT_TRUE(invoke_handler(c, services, [promise](Answer r) { promise->set_value(std::move(r)); }));
        Answer r = promise->get_future().get();
        return r ? r->dump() : "error: " + r.error();
    };
    EXPECT_EQ(call("sync_google_drive", Json::object()), R"({"conflicts":[],"downloaded":0})");
    EXPECT_EQ(call("sync_google_drive_book", {{"bookId", "b1"}}), R"({"conflicts":[],"downloaded":0})");
    // The router path rejects an id containing a slash with the same "Invalid book id" message as
    // the direct call.
    EXPECT_EQ(call("sync_google_drive_book", {{"bookId", "b/1"}}), "error: Invalid book id");
}

}  // namespace
}  // namespace zp::drive
