// The Drive connection check and the sync state file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "drive/connection_files.h"
#include "drive/sync_state.h"
#include "platform/atomic_write.h"
#include "platform/aes_gcm.h"
#include "storage/envelope.h"
#include "tests/cpp/support/temp_dir.h"

namespace zp::drive {
namespace {

// Each instance owns a fresh temporary folder, so no case sees another's files; file() and write()
// resolve names under env.data_dir.
struct DriveDir {
    test::TempDir dir;
    storage::Env env{dir.path() / "app", nullptr};
    std::filesystem::path file(const char* name) const { return env.data_dir / name; }
    void write(const char* name, const std::string& text) const {
        // The data folder is created on demand, so a case can write a file before anything else
        // has made the folder.
        std::filesystem::create_directories(env.data_dir);
        test::write_text(file(name), text);
    }
};

TEST(DriveConnection, ConnectedOnlyWhenTheTokenOpensWithTheBuiltInKey) {
    DriveDir d;
    // With no token file, reading fails with "not connected", while the connected query still
    // succeeds and answers false.
    EXPECT_EQ(read_refresh_token(d.env).error(), "Google Drive is not connected");
    EXPECT_EQ(google_drive_connected(d.env).value(), false);

    d.write(kTokenFileName, storage::envelope_to_json(*storage::seal_envelope("refresh-token")));
    EXPECT_EQ(*read_refresh_token(d.env), "refresh-token");
    EXPECT_EQ(google_drive_connected(d.env).value(), true);

    // A token sealed under a different key still parses as an envelope but does not open with the
    // built-in key, so it counts as unreadable rather than absent.
    platform::AesKey other{};
    other.fill(7);
    d.write(kTokenFileName, storage::envelope_to_json(*storage::seal_envelope_with("x", other)));
    EXPECT_EQ(read_refresh_token(d.env).error(), "Google Drive connection data is unreadable");
    EXPECT_EQ(google_drive_connected(d.env).value(), false);

    // Text that is not JSON gives the same "unreadable" message as a token sealed under the wrong
    // key.
    d.write(kTokenFileName, "{not json");
    EXPECT_EQ(read_refresh_token(d.env).error(), "Google Drive connection data is unreadable");

    std::filesystem::remove(d.file(kTokenFileName));
    // A directory in the token file's place is treated as no token at all, not as damaged data.
    std::filesystem::create_directory(d.file(kTokenFileName));
    EXPECT_EQ(read_refresh_token(d.env).error(), "Google Drive is not connected");
}

TEST(SyncState, FileContentsAndWhatTheCommandsAnswer) {
    // One row per stored file: its text (null means nothing is written), then the expected
    // excluded list, auto-sync flag and number of file entries.
    struct Case {
        const char* name;
        const char* content;  // nullptr: no file
        Json excluded;
        bool auto_sync;
        size_t files;
    };
    // The file is taken whole or not at all. A repeated top-level key, a wrong type, a hash that
    // is not text, a missing "files" object or bad JSON each make every answer fall back to the
    // defaults. An extra key is ignored, absent fields take their defaults, and "b","b" collapses
    // to ["b"].
    const Case cases[] = {
        {"no file", nullptr, Json::array(), false, 0},
        {"full", R"({"files":{"a":"h1","b":"h2"},"excluded_books":["b","b"],"auto_sync":true})", {"b"}, true, 2},
        {"files only", R"({"files":{"a":"h1"}})", Json::array(), false, 1},
        {"no files", R"({"excluded_books":["b"],"auto_sync":true})", Json::array(), false, 0},
        {"extra key", R"({"files":{},"auto_sync":true,"other":1})", Json::array(), true, 0},
        {"repeated key", R"({"files":{},"auto_sync":true,"auto_sync":true})", Json::array(), false, 0},
        {"wrong type", R"({"files":{},"auto_sync":"yes"})", Json::array(), false, 0},
        {"hash not text", R"({"files":{"a":1},"auto_sync":true})", Json::array(), false, 0},
        {"repeated book keeps the last", R"({"files":{"a":"h1","a":"h2"}})", Json::array(), false, 1},
        {"not json", "{", Json::array(), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DriveDir d;
        if (c.content) d.write(kSyncStateFileName, c.content);
        EXPECT_EQ(google_drive_excluded_books(d.env).value(), c.excluded);
        EXPECT_EQ(google_drive_auto_sync_enabled(d.env).value(), c.auto_sync);
        EXPECT_EQ(load_sync_state(d.env).files.size(), c.files);
        // Answering these queries never creates the state file.
        if (!c.content) EXPECT_FALSE(std::filesystem::exists(d.file(kSyncStateFileName)));
    }
    DriveDir d;
    d.write(kSyncStateFileName, R"({"files":{"a":"h1","a":"h2"}})");
    // Unlike top-level keys, a repeated book key inside "files" is accepted, and the later value
    // wins: "a" ends with h2, not h1.
    EXPECT_EQ(load_sync_state(d.env).files.at("a").hash, "h2");
}

TEST(SyncState, SettingAutoSyncKeepsTheRestAndReplacesADamagedFile) {
    DriveDir d;
    // The unknown "other" key is not carried into the rewrite; the known fields come back in the
    // order files, excluded_books, auto_sync.
    d.write(kSyncStateFileName, R"({"files":{"a":"h1"},"excluded_books":["x"],"other":true})");
    ASSERT_TRUE(set_google_drive_auto_sync(d.env, true));
    EXPECT_EQ(test::read_text(d.file(kSyncStateFileName)),
              R"({"files":{"a":"h1"},"excluded_books":["x"],"auto_sync":true})");

    // A damaged file does not make the set fail: it is replaced by the default state with only the
    // requested change applied.
    d.write(kSyncStateFileName, "damaged");
    ASSERT_TRUE(set_google_drive_auto_sync(d.env, true));
    EXPECT_EQ(test::read_text(d.file(kSyncStateFileName)), R"({"files":{},"excluded_books":[],"auto_sync":true})");

    // A change that leaves the state as stored writes nothing: the file is the
    // same one, where a write would have put a new file in its place.
    const auto inode = [&] {
        struct stat info {};
        // A failed stat yields inode 0, so a missing file never matches a real inode.
        return ::stat(d.file(kSyncStateFileName).c_str(), &info) == 0 ? info.st_ino : 0;
    };
    const auto before = inode();
    // Setting the value already stored leaves the same inode. Changing it gives a new inode, which
    // shows the file was replaced rather than edited in place.
    ASSERT_TRUE(set_google_drive_auto_sync(d.env, true));
    EXPECT_EQ(inode(), before);
    ASSERT_TRUE(set_google_drive_auto_sync(d.env, false));
    EXPECT_NE(inode(), before);
    EXPECT_EQ(test::read_text(d.file(kSyncStateFileName)), R"({"files":{},"excluded_books":[],"auto_sync":false})");
}

TEST(SyncState, AgreementsArePerAccountAndNameNoAddress) {
    DriveDir d;
    // An older file: the account's address in the clear, bare hashes.
    d.write(kSyncStateFileName, R"({"files":{"a":"h1"},"excluded_books":[],"auto_sync":false,"account":"x1@example.com"})");
    // A file with a top-level "account" and bare hashes loads as agreements for that one account,
    // each with an empty Drive file id.
    auto state = load_sync_state(d.env);
    EXPECT_EQ(agreements_of(state, "x1@example.com"), (BookAgreements{{"a", {"h1", ""}}}));
    EXPECT_TRUE(agreements_of(state, "x2@example.com").empty());
    ASSERT_TRUE(set_google_drive_auto_sync(d.env, true));
    const std::string written = test::read_text(d.file(kSyncStateFileName));
    // Any rewrite stores the account only in keyed form, so the address text must be gone.
    EXPECT_EQ(written.find("x1@"), std::string::npos) << written;

    // Two accounts' agreements side by side, each with its Drive file.
    ASSERT_TRUE(update_sync_state(d.env, [](GoogleDriveSyncState& s) {
        // Accounts are indexed by account_key, not by the address itself, and sit beside the
        // entries loaded from the older file.
        s.accounts[account_key("x2@example.com")]["a"] = {"h2", "file-2"};
    }));
    state = load_sync_state(d.env);
    EXPECT_EQ(agreements_of(state, "x1@example.com").at("a").hash, "h1");
    EXPECT_EQ(agreements_of(state, "x2@example.com").at("a"), (Agreement{"h2", "file-2"}));
    // The key is 44 characters long for this account and differs between the two accounts.
    EXPECT_EQ(account_key("x1@example.com").size(), 44u);
    EXPECT_NE(account_key("x1@example.com"), account_key("x2@example.com"));
}

}  // namespace
}  // namespace zp::drive
