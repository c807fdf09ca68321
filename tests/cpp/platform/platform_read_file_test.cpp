// Reading files whatever the file system holds in their place.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "platform/copy_new_file.h"
#include "platform/read_file.h"
#include "tests/cpp/support/temp_dir.h"

namespace zp::platform {
namespace {

using test::read_text;
using test::write_text;

// Bytes and error become one string, so each case compares once.
std::string outcome(const Result<std::string>& read) { return read ? "bytes: " + *read : "error: " + read.error(); }

TEST(ReadWholeFile, AnswersRegularFilesAndRefusesEverythingElseWithoutWaiting) {
    test::TempDir dir;
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> arrange;
        std::string expected;
    };
    // Each case builds a different object at a fresh path. Links are followed to what they name,
    // and only regular files are read. A FIFO with no writer is refused instead of blocking, and a
    // link to a character device is refused the same way.
    const Case cases[] = {
        {"a regular file", [](const auto& p) { write_text(p, "sealed book"); }, "bytes: sealed book"},
        {"an empty file", [](const auto& p) { write_text(p, ""); }, "bytes: "},
        {"a link to a regular file",
         [&](const auto& p) {
             write_text(dir / "target", "linked");
             std::filesystem::create_symlink(dir / "target", p);
         },
         "bytes: linked"},
        {"a named pipe without a writer", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "error: Not a regular file"},
        {"a folder", [](const auto& p) { std::filesystem::create_directory(p); }, "error: Is a directory (os error 21)"},
        {"a dangling link", [&](const auto& p) { std::filesystem::create_symlink(dir / "nowhere", p); },
         "error: No such file or directory (os error 2)"},
        {"a sparse file one byte over the limit",
         [](const auto& p) {
             write_text(p, "");
             // The sparse file is over the limit without writing its bytes, and it is refused by
             // its size.
             std::filesystem::resize_file(p, kMaxReadFileSize + 1);
         },
         "error: File is larger than 128 MiB"},
        {"a character device", [&](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); },
         "error: Not a regular file"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = dir / ("case" + std::to_string(n++));
        c.arrange(path);
        EXPECT_EQ(outcome(read_whole_file(path)), c.expected);
    }
}

TEST(ReadWholeFile, TheLimitIsInclusive) {
    test::TempDir dir;
    write_text(dir / "f", "12345");
    EXPECT_EQ(outcome(read_whole_file(dir / "f", 5)), "bytes: 12345");
    // With five bytes, a limit of 5 reads and a limit of 4 refuses. The error text names 128 MiB
    // whatever limit is passed.
    EXPECT_EQ(outcome(read_whole_file(dir / "f", 4)), "error: File is larger than 128 MiB");
}

TEST(ReadStampedFile, AnswersTheStatusOfTheFileItRead) {
    test::TempDir dir;
    write_text(dir / "book", "sealed book");
    auto read = read_stamped_file(dir / "book", Links::refuse);
    ASSERT_TRUE(read) << read.error();
    struct stat info {};
    ASSERT_EQ(::stat((dir / "book").c_str(), &info), 0);
    EXPECT_EQ(read->bytes, "sealed book");
    EXPECT_EQ(read->stamp, *file_stamp(dir / "book"));
    // The change time is turned into nanoseconds as seconds times 10^9 plus the nanosecond part,
    // e.g. 2 s and 5 ns give 2000000005.
    EXPECT_EQ(read->status_changed_ns, std::int64_t{info.st_ctim.tv_sec} * 1000000000 + info.st_ctim.tv_nsec);
    // The clock is read just before the status, after the file was written.
    EXPECT_GE(read->taken_at_ns, read->status_changed_ns);
}

TEST(CopyToNewFile, CopiesRegularFilesOnlyAndNeverReplaces) {
    test::TempDir dir;
    write_text(dir / "book", "bytes");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder");

    // The inner bool says whether a copy was made. A pipe, a folder or a missing source answers
    // false rather than an error.
    auto copied = copy_to_new_file(dir / "book", dir / "copy");
    ASSERT_TRUE(copied);
    EXPECT_TRUE(*copied);
    EXPECT_EQ(read_text(dir / "copy"), "bytes");

    for (const char* source : {"pipe", "folder", "missing"}) {
        SCOPED_TRACE(source);
        auto refused = copy_to_new_file(dir / source, dir / (std::string(source) + ".copy"));
        ASSERT_TRUE(refused);
        EXPECT_FALSE(*refused);
        // symlink_status is used so that even a dangling link at the destination would count as
        // something created.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / (std::string(source) + ".copy"))));
    }

    auto taken = copy_to_new_file(dir / "book", dir / "copy");
    // A destination that already exists is an error (EEXIST), not false. If the copy were to
    // succeed anyway, "copied" makes the comparison fail.
    EXPECT_EQ(taken ? "copied" : taken.error(), "File exists (os error 17)");
}

}  // namespace
}  // namespace zp::platform
