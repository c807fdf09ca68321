// The atomic write: temporary names, replacement, modes and what a failure leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include <regex>

#include "platform/atomic_write.h"
#include "platform/read_file.h"
#include "platform/uuid.h"
#include "tests/cpp/support/temp_dir.h"

namespace zp::platform {
namespace {

using test::read_text;
using test::TempDir;
using test::write_text;

// The names are sorted so that comparisons do not depend on the order the directory listing gives.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Only the permission bits are kept (mask 07777), without the file type. A failed stat is
// reported, and the answer is then 0 from the zeroed struct.
unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

// A fixed, well-formed lower-case UUID makes the temporary names predictable.
const std::string kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

TEST(AtomicWrite, TemporaryNamesReplaceTheExtension) {
    // Only the last extension is replaced, and its dot stays: "a.b.c" becomes "a.b.<uuid>.tmp". A
    // name with no extension gets a dot ("README."). A single leading dot does not count as an
    // extension (".profile."), and a trailing dot is not doubled ("name.").
    const std::pair<std::string, std::string> cases[] = {
        {"storage.json", "storage."}, {"book-1.zpb", "book-1."}, {"a.b.c", "a.b."},
        {"README", "README."},         {".profile", ".profile."}, {"name.", "name."},
    };
    for (const auto& [name, stem] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(temporary_path_for(std::filesystem::path("/data/dir") / name, kUuid),
                  std::filesystem::path("/data/dir") / (stem + kUuid + ".tmp"));
    }
}

TEST(AtomicWrite, UuidsAreVersion4WithTheRfcVariant) {
    // The third group must start with the version digit 4, and the fourth must start with 8, 9, a
    // or b.
    const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    const std::string first = new_uuid_v4();
    EXPECT_TRUE(std::regex_match(first, shape)) << first;
    EXPECT_NE(first, new_uuid_v4());
}

TEST(AtomicWrite, ReplacesTheTargetWithPrivateFileAndLeavesNoTemporary) {
    TempDir dir;
    const auto target = dir / "storage.json";
    // The old file is world-readable and longer than the new content. The test then checks that
    // the old mode is not carried over and that no old bytes are left after the shorter content.
    write_text(target, "an older and much longer content");
    ::chmod(target.c_str(), 0644);
    ASSERT_TRUE(write_file_atomically(target, "new"));
    EXPECT_EQ(read_text(target), "new");
    EXPECT_EQ(mode_of(target), 0600u);
    // Empty content is a valid write, not a refusal.
    ASSERT_TRUE(write_file_atomically(target, ""));
    EXPECT_EQ(read_text(target), "");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"storage.json"});
}

TEST(AtomicWrite, MissingFolderFailsAndLeavesNothing) {
    TempDir dir;
    const auto written = write_file_atomically(dir / "missing" / "book.zpb", "x");
    ASSERT_FALSE(written);
    // Error texts are the system message followed by "(os error N)" with the errno value.
    EXPECT_EQ(written.error(), "No such file or directory (os error 2)");
    // Not even the missing folder is created.
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(AtomicWrite, FolderAsTargetFailsAtTheRenameAndLeavesNoTemporary) {
    TempDir dir;
    std::filesystem::create_directory(dir / "book.zpb");
    // The temporary can be created beside the folder, but renaming it over a directory fails with
    // EISDIR. The temporary is then removed, so only the folder remains.
    const auto written = write_file_atomically(dir / "book.zpb", "sealed");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Is a directory (os error 21)");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"book.zpb"});
}

TEST(AtomicWrite, PrivateDataLargerThanIsReadBackIsRefusedBeforeWriting) {
    TempDir dir;
    write_text(dir / "state.json", "old");
    // The content is one byte more than read_whole_file would accept back. It is refused before
    // any temporary exists, and the old content stays.
    const auto written = write_file_atomically(dir / "state.json", std::string(kMaxReadFileSize + 1, 'x'));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), kFileTooLargeToWriteText);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"state.json"});
    EXPECT_EQ(read_text(dir / "state.json"), "old");
}

// Runs the step as an unprivileged user when the tests run as root (who may
// open any folder), in a child process; true when the step answered true.
bool run_unprivileged(const std::function<bool()>& step) {
    // Without root the step runs in this process, with no fork.
    if (::geteuid() != 0) return step();
    const pid_t child = ::fork();
    if (child == 0) {
        // The group is changed before the user, because after setuid the process could no longer
        // change its group.
        const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
        ::_exit(dropped && step() ? 0 : 1);
    }
    int status = 0;
    // A failed fork (negative pid), a failed wait or a signal death all count as false.
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(AtomicWrite, AFolderThatCanBeWrittenButNotOpenedStillAnswersTheWriteDone) {
    TempDir dir;
    const auto folder = dir / "exports";
    std::filesystem::create_directory(folder);
    ::chmod(dir.path().c_str(), 0711);
    if (::geteuid() == 0) {
        // As root, the folder is handed to the dropped user so that the owner bits of 0300 apply
        // to it.
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0300), 0);  // write and search, no read: the folder cannot be opened
    // Both file kinds must succeed although the folder cannot be opened for reading. The second
    // round replaces the Dune.txt the first one wrote.
    for (const auto kind : {FileKind::user_document, FileKind::private_data}) {
        EXPECT_TRUE(run_unprivileged([&] {
            auto written = write_file_atomically(folder / "Dune.txt", "the whole manuscript", kind);
            if (!written) std::fprintf(stderr, "%s\n", written.error().c_str());
            return written.ok();
        }));
        ::chmod(folder.c_str(), 0700);
        EXPECT_EQ(read_text(folder / "Dune.txt"), "the whole manuscript");
        EXPECT_EQ(names_in(folder), std::vector<std::string>{"Dune.txt"});
        ::chmod(folder.c_str(), 0300);
    }
}

TEST(AtomicWrite, TemporaryFileNames) {
    // Only "<stem>.<lower-case uuid>.tmp" matches, and the stem may be empty. A suffix after
    // ".tmp", upper case, a shortened UUID, a dash instead of the dot and names without a UUID are
    // all refused.
    const std::pair<std::string, bool> cases[] = {
        {"book-1." + kUuid + ".tmp", true},
        {"storage." + kUuid + ".tmp", true},
        {"." + kUuid + ".tmp", true},
        {"book-1." + kUuid + ".tmp.bak", false},
        {"book-1.0F8FAD5B-D9CB-469F-A165-70867728950E.tmp", false},  // not the program's lower case
        {"book-1." + kUuid.substr(1) + ".tmp", false},
        {"book-1-" + kUuid + ".tmp", false},
        {"notes.tmp", false},
        {"book-1.zpb", false},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(is_temporary_file_name(name), expected);
    }
}

TEST(AtomicWrite, StaleTemporaryFilesAreRemovedAndNothingElse) {
    TempDir dir;
    write_text(dir / ("book-1." + kUuid + ".tmp"), "partial");
    write_text(dir / ("storage." + kUuid + ".tmp"), "partial");
    write_text(dir / "book-1.zpb", "sealed");
    write_text(dir / "notes.tmp", "the author's own");
    std::filesystem::create_directory(dir / ("folder." + kUuid + ".tmp"));
    std::filesystem::create_symlink(dir / "book-1.zpb", dir / ("link." + kUuid + ".tmp"));
    // Only regular files with temporary names go. A folder and a symlink with such names stay, and
    // so does the author's own notes.tmp.
    remove_stale_temporary_files(dir.path());
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"book-1.zpb", "folder." + kUuid + ".tmp",
                                                              "link." + kUuid + ".tmp", "notes.tmp"}));
    remove_stale_temporary_files(dir / "missing");  // nothing to list: nothing happens
}

}  // namespace
}  // namespace zp::platform
