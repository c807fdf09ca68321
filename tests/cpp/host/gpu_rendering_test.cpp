// Whether the machine offers a GPU for the web view: a render node in the
// kernel's device folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host/gpu_rendering.h"
#include "tests/cpp/support/temp_dir.h"

namespace zp {
namespace {

TEST(GpuRendering, ARenderNodeMeansAGpu) {
    struct Case {
        const char* what;
        std::vector<const char*> entries;
        bool gpu;
    };
    const Case cases[] = {
        {"no device folder", {}, false},
        {"only a display card node", {"card0"}, false},
        {"a render node", {"card0", "renderD128"}, true},
        {"a render node alone", {"renderD129"}, true},
        {"a name that only contains it", {"by-path-renderD128"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        const auto folder = dir.path() / "dri";
        if (!c.entries.empty()) std::filesystem::create_directory(folder);
        for (const char* name : c.entries) std::ofstream(folder / name).put('x');
        EXPECT_EQ(has_gpu_render_node(folder), c.gpu);
    }
}

}  // namespace
}  // namespace zp
