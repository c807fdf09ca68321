// storage.json, the library folder, the import of a configured folder and the
// storage commands.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "platform/read_file.h"
#include "storage/commands.h"
#include "storage/config.h"
#include "storage/storage_location.h"
#include "tests/cpp/support/storage_fixture.h"

namespace zp::storage {
namespace {

using test::read_text;
using test::shown;
using test::write_text;

// Returns only the permission bits of a path, including setuid, setgid and sticky. It uses stat,
// so a link is followed to its target. A failed stat is reported as a test failure, and the zeroed
// struct then gives 0.
unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Each test starts with a chosen folder under the fixture root holding a.zpb with the text "book
// a". The helpers write storage.json by hand, so a test can put it in any state before a command
// reads it.
class StorageLocationTest : public test::StorageFixture {
protected:
    // A folder chosen by the user, holding one book file.
    std::filesystem::path chosen() const { return root / "chosen"; }
    void SetUp() override {
        std::filesystem::create_directory(chosen());
        write_text(chosen() / "a.zpb", "book a");
    }
    // Gives the exact text config_to_json makes for the chosen folder, so storage.json can be
    // compared byte for byte.
    std::string configured_json(bool managed, bool sync) const {
        return config_to_json(Config{chosen().string(), managed, sync});
    }
    // data_dir is created first because tests remove it wholesale between cases.
    void write_storage_json(const std::string& text) {
        std::filesystem::create_directories(env.data_dir);
        write_text(storage_json(), text);
    }
};

// With no storage.json yet, the first command creates the data folder and the library as 0700. It
// writes the managed configuration as a 0600 file and answers with the library as folder and sync
// off.
TEST_F(StorageLocationTest, FirstStartCreatesTheFoldersAndStorageJson) {
    EXPECT_EQ(shown(storage_configured(env)), "true");
    EXPECT_EQ(mode_of(env.data_dir), 0700u);
    EXPECT_EQ(mode_of(library()), 0700u);
    EXPECT_EQ(read_text(storage_json()), managed_json());
    EXPECT_EQ(mode_of(storage_json()), 0600u);
    EXPECT_EQ(shown(storage_folder(env)), Json(library().string()).dump());
    EXPECT_EQ(shown(storage_sync_mode(env)), "false");
}

// Every state of storage.json ends as the managed form. Only the two cases that name the chosen
// folder with sync, and have "managed" missing or false, copy a.zpb into the library. Invalid
// JSON, a missing sync member and a duplicated member import nothing.
TEST_F(StorageLocationTest, EveryStateOfStorageJsonEndsManaged) {
    struct Case {
        const char* what;
        std::optional<std::string> content;
        bool imports;
    };
    // The chosen path as a quoted, escaped JSON string, ready to splice into hand-written JSON.
    const std::string folder = Json(chosen().string()).dump();
    const Case cases[] = {
        {"absent", std::nullopt, false},
        {"not JSON", "{\"folder\":", false},
        {"no sync member", R"({"folder":)" + folder + "}", false},
        {"a member twice", R"({"folder":)" + folder + R"(,"sync":true,"folder":)" + folder + "}", false},
        {"managed", configured_json(true, false), false},
        {"no managed member", R"({"folder":)" + folder + R"(,"sync":true})", true},
        {"configured", configured_json(false, true), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from no data directory, so no storage.json is left over from the case
        // before.
        std::filesystem::remove_all(env.data_dir);
        if (c.content) write_storage_json(*c.content);
        EXPECT_EQ(shown(storage_folder(env)), Json(library().string()).dump());
        EXPECT_EQ(read_text(storage_json()), managed_json());
        EXPECT_EQ(std::filesystem::exists(library() / "a.zpb"), c.imports);
    }
}

TEST_F(StorageLocationTest, ConfigureStorageRecordsAnExistingFolderOnly) {
    write_text(root / "file", "");
    write_storage_json("before");
    for (const auto& bad : {root / "file", root / "missing", std::filesystem::path()}) {
        EXPECT_EQ(shown(configure_storage(env, bad.string(), true)), "error: Choose a valid folder");
        EXPECT_EQ(read_text(storage_json()), "before");
    }
    // "null" is the answer of a command that succeeds with no value.
    EXPECT_EQ(shown(configure_storage(env, chosen().string(), true)), "null");
    EXPECT_EQ(read_text(storage_json()), configured_json(false, true));
    EXPECT_FALSE(std::filesystem::exists(library()));  // nothing is copied yet

    // The next command imports the chosen folder and rewrites storage.json as managed. It answers
    // false even though sync was requested as true.
    EXPECT_EQ(shown(storage_sync_mode(env)), "false");
    EXPECT_EQ(read_text(library() / "a.zpb"), "book a");
    EXPECT_EQ(read_text(storage_json()), managed_json());
}

// Only a.zpb and b.zpb end up in the library. Upper-case B.ZPB, notes.txt and a file named just
// ".zpb" are skipped. The library's own b.zpb is not overwritten by the chosen folder's b.zpb. The
// copied a.zpb gets mode 0600 although its source is 0644.
TEST_F(StorageLocationTest, ImportCopiesOnlyNewZpbFiles) {
    write_text(chosen() / "B.ZPB", "");
    write_text(chosen() / "notes.txt", "");
    write_text(chosen() / ".zpb", "");
    write_text(chosen() / "b.zpb", "book b");
    std::filesystem::create_directories(library());
    write_text(library() / "b.zpb", "library copy");
    ::chmod((chosen() / "a.zpb").c_str(), 0644);

    ASSERT_EQ(shown(configure_storage(env, chosen().string(), false)), "null");
    ASSERT_EQ(shown(storage_configured(env)), "true");

    std::vector<std::string> names;
    // Names are sorted because directory_iterator gives no set order.
    for (const auto& entry : std::filesystem::directory_iterator(library())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.zpb", "b.zpb"}));
    EXPECT_EQ(read_text(library() / "a.zpb"), "book a");
    EXPECT_EQ(mode_of(library() / "a.zpb"), 0600u);
    EXPECT_EQ(read_text(library() / "b.zpb"), "library copy");
}

TEST_F(StorageLocationTest, ImportCopiesOnlyRegularFilesAndLeavesOddEntriesOut) {
    // Entries that cannot be read as files: none of them may keep the library
    // from opening, block a command or be copied.
    std::filesystem::create_directory(chosen() / "folder.zpb");
    // A reader that opened this pipe as a plain file could wait forever for a writer, so the
    // import must not read it.
    ASSERT_EQ(::mkfifo((chosen() / "pipe.zpb").c_str(), 0600), 0);
    std::filesystem::create_symlink(chosen() / "missing", chosen() / "dangling.zpb");
    write_text(chosen() / "huge.zpb", "");
    // One byte past the read limit, so reading it as a book must be refused.
    std::filesystem::resize_file(chosen() / "huge.zpb", platform::kMaxReadFileSize + 1);  // sparse
    // Links are never followed, not even to a book beside them or a private file elsewhere.
    std::filesystem::create_symlink(chosen() / "a.zpb", chosen() / "linked.zpb");
    write_text(root / "private.txt", "not a book");
    std::filesystem::create_symlink(root / "private.txt", chosen() / "notes.zpb");

    // Despite a folder, a pipe, links and an oversized file, configuring succeeds. The next
    // command opens the library as managed, with only a.zpb copied.
    ASSERT_EQ(shown(configure_storage(env, chosen().string(), true)), "null");
    EXPECT_EQ(shown(storage_folder(env)), Json(library().string()).dump());
    EXPECT_EQ(read_text(storage_json()), managed_json());

    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(library())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, std::vector<std::string>{"a.zpb"});
}

// A pipe, an oversized file or a dangling link in place of storage.json is treated as no
// configuration. The command answers true, writes the managed form over it and imports nothing.
// This holds even though the oversized file starts with JSON naming the chosen folder.
TEST_F(StorageLocationTest, OddEntriesInPlaceOfStorageJsonCountAsNoConfiguration) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"a named pipe", [&] { ASSERT_EQ(::mkfifo(storage_json().c_str(), 0600), 0); }},
        {"a sparse file over the limit",
         [&] {
             write_text(storage_json(), configured_json(false, false));
             std::filesystem::resize_file(storage_json(), platform::kMaxReadFileSize + 1);
         }},
        {"a dangling link", [&] { std::filesystem::create_symlink(root / "nowhere", storage_json()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(env.data_dir);
        std::filesystem::create_directories(env.data_dir);
        // An ASSERT inside arrange returns only from the lambda, so the case goes on after a
        // failed mkfifo.
        c.arrange();
        EXPECT_EQ(shown(storage_configured(env)), "true");
        EXPECT_EQ(read_text(storage_json()), managed_json());
        EXPECT_FALSE(std::filesystem::exists(library() / "a.zpb"));
    }
}

// Once the configured folder is gone and nothing has been imported, storage_folder answers with
// the library and rewrites storage.json as managed instead of failing.
TEST_F(StorageLocationTest, AVanishedConfiguredFolderFallsBackToTheLibrary) {
    ASSERT_EQ(shown(configure_storage(env, chosen().string(), true)), "null");
    std::filesystem::remove_all(chosen());
    EXPECT_EQ(shown(storage_folder(env)), Json(library().string()).dump());
    EXPECT_EQ(read_text(storage_json()), managed_json());
}

// With a plain file where the library folder belongs, storage_configured answers false. Every
// other command answers the operating system's "File exists" error.
TEST_F(StorageLocationTest, AFileInPlaceOfTheLibraryFolderFailsEveryCommand) {
    std::filesystem::create_directories(env.data_dir);
    write_text(library(), "");
    const std::string error = "error: File exists (os error 17)";
    EXPECT_EQ(shown(storage_configured(env)), "false");
    EXPECT_EQ(shown(storage_folder(env)), error);
    EXPECT_EQ(shown(storage_sync_mode(env)), error);
    EXPECT_EQ(shown(save_book(env, "b", "{}", std::nullopt)), error);
    EXPECT_EQ(shown(load_books(env, std::nullopt)), error);
    EXPECT_EQ(shown(delete_book(env, "b")), error);
    EXPECT_EQ(shown(load_legacy_book(env, std::nullopt)), error);
    EXPECT_EQ(shown(delete_legacy_book(env)), error);
}

// Backslashes and quotes in the folder survive a round trip, with members written in the order
// folder, managed, sync. Reading needs a sync member holding a boolean and allows no text after
// the object. Each error names the line and column where parsing stopped.
TEST(StorageConfig, JsonFormAndReadErrors) {
    const Config config{R"(C:\Users\"me"\Books)", false, true};
    const std::string json = config_to_json(config);
    EXPECT_EQ(json, R"({"folder":"C:\\Users\\\"me\"\\Books","managed":false,"sync":true})");
    auto read = config_from_json(json);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->folder, config.folder);
    EXPECT_FALSE(read->managed);
    EXPECT_TRUE(read->sync);

    EXPECT_EQ(config_from_json(R"({"folder":"f"})").error(), "missing field `sync` at line 1 column 14");
    EXPECT_EQ(config_from_json(R"({"folder":"f","sync":1})").error(),
              "invalid type: integer `1`, expected a boolean at line 1 column 22");
    EXPECT_EQ(config_from_json(R"({"folder":"f","sync":true}x)").error(), "trailing characters at line 1 column 27");
}

// With answer unset, choose_backup_folder answers null.
class FakePicker final : public platform::FolderPicker {
public:
    std::optional<std::string> answer;
    std::optional<std::string> choose_folder() override { return answer; }
};

TEST(ChooseBackupFolder, AnswersThePathOrNull) {
    FakePicker picker;
    EXPECT_EQ(shown(choose_backup_folder(picker)), "null");
    picker.answer = "/home/me/Books";
    EXPECT_EQ(shown(choose_backup_folder(picker)), "\"/home/me/Books\"");
    // A byte that is not valid UTF-8 comes back as U+FFFD in the JSON answer instead of causing an
    // error.
    picker.answer = "/home/me/B\xFFooks";
    EXPECT_EQ(shown(choose_backup_folder(picker)), "\"/home/me/B\uFFFDooks\"");
}

}  // namespace
}  // namespace zp::storage

namespace zp::storage {
namespace {

// Uses lstat, so for a link it gives the link's own inode. A different inode after a save shows
// storage.json was replaced by a new file rather than left alone.
ino_t inode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_ino;
}

// storage.json is written only when a write would change it: its bytes, or
// its being a private regular file of its own.
TEST_F(StorageLocationTest, StorageJsonIsRewrittenOnlyWhenItWouldChange) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool rewritten;
    };
    // The managed form: the library as folder, managed true, sync false.
    const auto managed = [&] { return config_to_json(Config{library().string(), true, false}); };
    const Case cases[] = {
        {"already managed", [] {}, false},
        {"other bytes", [&] { write_storage_json(managed() + " "); }, true},
        {"readable by others", [&] { ::chmod(storage_json().c_str(), 0644); }, true},
        {"a link to the same bytes",
         [&] {
             write_text(root / "elsewhere.json", managed());
             std::filesystem::remove(storage_json());
             std::filesystem::create_symlink(root / "elsewhere.json", storage_json());
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(env.data_dir);
        // Each case starts from a fresh managed storage.json made by storage_configured, which
        // arrange then alters.
        ASSERT_EQ(shown(storage_configured(env)), "true");
        c.arrange();
        const ino_t before = inode_of(storage_json());
        const Json book = {{"book", {{"id", "b"}}}};
        // Saving a book is the command that checks storage.json here. Only the "already managed"
        // case keeps the same inode.
        ASSERT_EQ(shown(save_book(env, "b", book.dump(), std::nullopt)), "null");
        EXPECT_EQ(inode_of(storage_json()) != before, c.rewritten);
        EXPECT_EQ(read_text(storage_json()), managed());
        EXPECT_EQ(mode_of(storage_json()), 0600u);
        // symlink_status checks the entry itself, so a link left in place would fail here even if
        // its target were right.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(storage_json())));
    }
}

}  // namespace
}  // namespace zp::storage
