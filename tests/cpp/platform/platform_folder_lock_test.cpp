// The lock file a running program holds on its data folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/folder_lock.h"
#include "tests/cpp/support/temp_dir.h"

namespace zp::platform {
namespace {

TEST(FolderLock, OneHolderAtATimeUntilItLetsGo) {
    test::TempDir dir;
    const auto file = dir / "instance.lock";
    auto first = take_lock_file(file);
    ASSERT_TRUE(first && *first >= 0);
    struct stat info {};
    ASSERT_EQ(::lstat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_size, 0);

    auto second = take_lock_file(file);  // another opening, as another program's would be
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, -1);

    ::close(*first);
    auto third = take_lock_file(file);
    ASSERT_TRUE(third && *third >= 0);
    ::close(*third);

    const auto missing = take_lock_file(dir / "missing" / "instance.lock");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
    std::filesystem::create_symlink(dir / "elsewhere", dir / "linked.lock");
    EXPECT_FALSE(take_lock_file(dir / "linked.lock"));  // never through a link
    EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere"));
}

}  // namespace
}  // namespace zp::platform
