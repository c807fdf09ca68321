// The instance name of a data folder: one per folder, however it is spelled.
#include <gtest/gtest.h>

#include <regex>

#include "host/instance_id.h"
#include "tests/cpp/support/temp_dir.h"

namespace zp {
namespace {

TEST(InstanceId, OneValidNamePerDataFolder) {
    test::TempDir dir;
    std::filesystem::create_directories(dir / "home" / "data");
    std::filesystem::create_directory_symlink(dir / "home", dir / "link");
    const auto id = instance_id("dad.azudoviveru.zevudod", dir / "home" / "data" / "app");
    // Dotted names of letters, digits, '_' and '-', none starting with a digit.
    EXPECT_TRUE(std::regex_match(id, std::regex(R"(dad\.azudoviveru\.zevudod\.f[0-9a-f]{16})"))) << id;
    for (const auto& same : {dir / "home" / "data" / "app" / "", dir / "home" / "data" / "." / "app",
                             dir / "home" / "other" / ".." / "data" / "app", dir / "link" / "data" / "app"}) {
        SCOPED_TRACE(same);
        EXPECT_EQ(instance_id("dad.azudoviveru.zevudod", same), id);
    }
    EXPECT_NE(instance_id("dad.azudoviveru.zevudod", dir / "home" / "data" / "app2"), id);
    EXPECT_NE(instance_id("dad.azudoviveru.zevudod", dir / "data" / "app"), id);
}

}  // namespace
}  // namespace zp
