// What a library sync remembers of book files between runs: facts learnt from
// a file hold only for the very file at the very status it had, and only when
// its last change was settled when it was read.
#include <gtest/gtest.h>

#include <functional>

#include "drive/book_file_facts.h"
#include "drive/drive_files.h"
#include "tests/cpp/support/drive_device.h"

namespace zp::drive {
namespace {

using test::sealed_book;

// Nanoseconds per second; every stamp and clock reading below is in nanoseconds.
constexpr std::int64_t kSecond = 1'000'000'000;
// The margin, in nanoseconds, by which a read must follow a file's last change for that read to
// count as settled.
const std::int64_t kSettled = std::chrono::nanoseconds(kSettledAfter).count();

// A read of a file whose last change (at 100 s) lay long before the read.
platform::StampedBytes settled_read(const std::string& bytes) {
    // Both the modification and the status change are at 100 s, and the read is taken exactly
    // kSettled later: the boundary that the second test shows still counts as settled.
    return platform::StampedBytes{bytes, {1, 42, bytes.size(), 100 * kSecond}, 100 * kSecond, 100 * kSecond + kSettled};
}

TEST(BookFileFacts, HoldOnlyForTheSameFileAtTheSameStatus) {
    const std::filesystem::path path = "/facts-test/same/b1.zpb";
    const std::string bytes = sealed_book("b1", "First");
    // Learning records the file's facts under its path, and the loop below asks for them back.
    auto learnt = learn_book_file(path, settled_read(bytes));
    ASSERT_TRUE(learnt) << learnt.error();
    EXPECT_EQ(learnt->hash, content_hash(bytes));
    EXPECT_EQ(learnt->metadata.id, "b1");
    EXPECT_EQ(learnt->metadata.title, "First");

    struct Case {
        const char* what;
        std::function<void(platform::StampedBytes&, std::filesystem::path&)> change;
        bool holds;
    };
    // Each case alters a single field of an otherwise identical read, or the path. Only a later
    // read time leaves the facts in force. The status change time is what catches a rewrite that
    // kept both the size and the modification time.
    const std::vector<Case> cases = {
        {"read again later", [](auto& r, auto&) { r.taken_at_ns += 3600 * kSecond; }, true},
        {"a copy put in place by a rename", [](auto& r, auto&) { ++r.stamp.inode; }, false},
        {"the folder on another device", [](auto& r, auto&) { ++r.stamp.device; }, false},
        {"written in place, another size", [](auto& r, auto&) { ++r.stamp.size; }, false},
        {"written in place, another modification time", [](auto& r, auto&) { r.stamp.modified_ns += 1; }, false},
        {"written in place keeping size and modification time",
         [](auto& r, auto&) { r.status_changed_ns += 200 * kSecond; }, false},
        {"another book file", [](auto&, auto& p) { p = "/facts-test/same/b2.zpb"; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh read for each case, so changes never pile up from one case to the next.
        auto read = settled_read(bytes);
        std::filesystem::path at = path;
        c.change(read, at);
        auto remembered = remembered_book_file(at, read);
        ASSERT_EQ(remembered.has_value(), c.holds);
        if (c.holds) {
            EXPECT_EQ(remembered->hash, learnt->hash);
            EXPECT_EQ(remembered->metadata.title, "First");
        }
    }
}

TEST(BookFileFacts, AFileChangedJustBeforeItWasReadIsNotRemembered) {
    struct Case {
        const char* what;
        std::int64_t modified, status_changed, taken_at;
        bool settled;
    };
    const std::int64_t t = 100 * kSecond;
    // With t at 100 s, the first two cases sit one nanosecond either side of the margin: a read at
    // t + kSettled is settled, but one at t + kSettled - 1 is not. The later cases move one change
    // time, or the read, so that the read follows the latest change by less than kSettled.
    const std::vector<Case> cases = {
        {"last change exactly the margin before", t, t, t + kSettled, true},
        {"last change a moment less than the margin before", t, t, t + kSettled - 1, false},
        {"status changed after the modification", t - 60 * kSecond, t, t + kSettled - 1, false},
        {"a modification time set into the future", t + 60 * kSecond, t, t + kSettled, false},
        {"the clock behind the file system's", t, t, t - kSecond, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the times vary between cases; the bytes are empty and the size is zero.
        platform::StampedBytes read{"", {1, 7, 0, c.modified}, c.status_changed, c.taken_at};
        EXPECT_EQ(settled(read), c.settled);
    }

    // An unsettled read is not kept, and the facts of the file as it was before are dropped.
    const std::filesystem::path path = "/facts-test/unsettled/b1.zpb";
    const std::string before = sealed_book("b1", "Before"), after = sealed_book("b1", "After");
    ASSERT_TRUE(learn_book_file(path, settled_read(before)));
    ASSERT_TRUE(remembered_book_file(path, settled_read(before)));
    // Read 1 ns after its change, far inside the margin, so this read is unsettled.
    platform::StampedBytes fresh{after, {1, 42, after.size(), 200 * kSecond}, 200 * kSecond, 200 * kSecond + 1};
    // The book is still parsed and answered. The checks below show that nothing is remembered from
    // this read, and that the settled facts learnt before for the path are gone too.
    auto learnt = learn_book_file(path, fresh);
    ASSERT_TRUE(learnt);
    EXPECT_EQ(learnt->metadata.title, "After");
    EXPECT_FALSE(remembered_book_file(path, fresh));
    EXPECT_FALSE(remembered_book_file(path, settled_read(before)));
}

TEST(BookFileFacts, AFileThatCannotBeOpenedFailsEachTime) {
    const std::filesystem::path path = "/facts-test/unreadable/b1.zpb";
    // Bytes that are no sealed book, read settled, so only their content can make learning fail.
    const auto read = settled_read("not a sealed book");
    const auto first = learn_book_file(path, read);
    ASSERT_FALSE(first);
    EXPECT_FALSE(remembered_book_file(path, read));
    // Nothing was remembered after the first failure, and a second attempt fails with the same
    // error.
    const auto second = learn_book_file(path, read);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), first.error());
}

}  // namespace
}  // namespace zp::drive
