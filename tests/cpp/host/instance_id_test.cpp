// The instance name of a data folder: one per folder, however it is spelled.
#include <gtest/gtest.h>

#include <regex>

#include "host/instance_id.h"
#include "tests/cpp/support/temp_dir.h"

namespace zp {
namespace {

constexpr char kIdentifier[] = "dad.azudoviveru.zevudod";

TEST(InstanceId, OneValidNamePerDataFolder) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "home" / "data");
    std::filesystem::create_directory_symlink(dir / "home", dir / "link");
    const auto usual = dir / "home" / ".local" / "share" / kIdentifier;
    const auto id = instance_id(kIdentifier, dir / "home" / "data" / "app", usual);
    // Dotted names of letters, digits, '_' and '-', none starting with a digit.
    EXPECT_TRUE(std::regex_match(id, std::regex(R"(dad\.azudoviveru\.zevudod\.f[0-9a-f]{16})"))) << id;
    for (const auto& same : {dir / "home" / "data" / "app" / "", dir / "home" / "data" / "." / "app",
                             dir / "home" / "other" / ".." / "data" / "app", dir / "link" / "data" / "app"}) {
        SCOPED_TRACE(same);
        EXPECT_EQ(instance_id(kIdentifier, same, usual), id);
    }
    EXPECT_NE(instance_id(kIdentifier, dir / "home" / "data" / "app2", usual), id);
    EXPECT_NE(instance_id(kIdentifier, dir / "data" / "app", usual), id);
    // The usual data folder, however spelled, is known by the identifier itself.
    EXPECT_EQ(instance_id(kIdentifier, usual, usual), kIdentifier);
    EXPECT_EQ(instance_id(kIdentifier, dir / "link" / ".local" / "share" / kIdentifier / "", usual), kIdentifier);
}

}  // namespace
}  // namespace zp
