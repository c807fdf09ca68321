// Book saves that fail part-way (a full disk, a file size limit): the old
// book stays whole, nothing of the failed write is left in the library, and
// the next save that fits succeeds.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>

#include "platform/read_file.h"
#include "storage/commands.h"
#include "storage/envelope.h"
#include "storage/sealing_key.h"
#include "storage/storage_location.h"
#include "tests/cpp/support/storage_fixture.h"

namespace zp::storage {
namespace {

using test::read_text;
using test::shown;

// Limits the size of any file this process writes, as a nearly full disk
// would: a write past it fails with "File too large" after a partial write.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_handler_);
    }

private:
    rlimit saved_{};
    void (*previous_handler_)(int) = nullptr;
};

std::string record_of(std::size_t text_bytes, const std::string& id = "book-1") {
    return R"({"book":{"id":")" + id + R"(","title":"Dune","manuscript":{},"text":")" + std::string(text_bytes, 'x') +
           R"("},"settings":{}})";
}

class WriteFailureTest : public test::StorageFixture {
protected:
    std::vector<std::string> library_names() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(library())) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string stored_record(const std::string& id) const {
        return *open_envelope(*envelope_from_json(read_text(library() / (id + ".zpb"))), built_in_sealing_key());
    }
};

TEST_F(WriteFailureTest, AFailedSaveLeavesTheOldBookAndNothingElseAndTheNextSmallerSaveSucceeds) {
    struct Case {
        const char* name;
        rlim_t limit;             // the most bytes a file may take
        std::size_t failing;      // text bytes of the save that does not fit
        std::size_t fitting;      // text bytes of the save after it
        const char* error;
    };
    const Case cases[] = {
        {"a 5 MB paste on a 4 MiB disk", 4u << 20, 5'000'000, 10'000, "error: File too large (os error 27)"},
        {"one byte too many", 64u << 10, 64u << 10, 100, "error: File too large (os error 27)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(shown(save_book(env, "book-1", record_of(10), std::nullopt)), "null");
        ASSERT_EQ(shown(save_book(env, "book-2", record_of(20, "book-2"), std::nullopt)), "null");
        {
            FileSizeLimit limit(c.limit);
            EXPECT_EQ(shown(save_book(env, "book-1", record_of(c.failing), std::nullopt)), c.error);
            EXPECT_EQ(library_names(), (std::vector<std::string>{"book-1.zpb", "book-2.zpb"}));
            EXPECT_EQ(stored_record("book-1"), record_of(10));
            EXPECT_EQ(shown(save_book(env, "book-2", record_of(c.fitting, "book-2"), std::nullopt)), "null");
        }
        EXPECT_EQ(library_names(), (std::vector<std::string>{"book-1.zpb", "book-2.zpb"}));
        EXPECT_EQ(stored_record("book-2"), record_of(c.fitting, "book-2"));
        EXPECT_EQ(shown(load_books(env, std::nullopt)).find("error"), std::string::npos);
    }
}

TEST_F(WriteFailureTest, ABookWhoseFileWouldPassTheReadLimitIsRefusedBeforeAnythingIsWritten) {
    ASSERT_EQ(shown(save_book(env, "book-1", record_of(10), std::nullopt)), "null");
    // The largest record whose sealed file still fits is stored and opens again.
    const std::size_t overhead = record_of(0).size();
    std::size_t fitting = platform::kMaxReadFileSize / 4 * 3;
    while (sealed_json_size(overhead + fitting + 1) <= platform::kMaxReadFileSize) ++fitting;
    while (sealed_json_size(overhead + fitting) > platform::kMaxReadFileSize) --fitting;
    const struct {
        std::size_t text_bytes;
        const char* answer;
    } cases[] = {
        {fitting + 1, "error: "},
        {std::size_t{130} << 20, "error: "},
        {fitting, "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text_bytes);
        const std::string answer = shown(save_book(env, "book-1", record_of(c.text_bytes), std::nullopt));
        EXPECT_EQ(answer, c.answer == std::string("null") ? "null" : std::string(c.answer) + kBookTooLargeText);
        EXPECT_EQ(library_names(), std::vector<std::string>{"book-1.zpb"});
    }
    EXPECT_LE(std::filesystem::file_size(library() / "book-1.zpb"), platform::kMaxReadFileSize);
    const auto loaded = load_books(env, std::nullopt);
    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_EQ(loaded->size(), 1u);
    EXPECT_EQ((*loaded)[0].get_ref<const std::string&>().size(), overhead + fitting);
}

TEST_F(WriteFailureTest, WritesCutShortByACrashAreRemovedAtStart) {
    ASSERT_EQ(shown(save_book(env, "book-1", record_of(10), std::nullopt)), "null");
    const std::string uuid = "0f8fad5b-d9cb-469f-a165-70867728950e";
    test::write_text(library() / ("book-1." + uuid + ".tmp"), "a partial seal");
    test::write_text(env.data_dir / ("storage." + uuid + ".tmp"), "{");
    remove_interrupted_writes(env.data_dir);
    EXPECT_EQ(library_names(), std::vector<std::string>{"book-1.zpb"});
    EXPECT_FALSE(std::filesystem::exists(env.data_dir / ("storage." + uuid + ".tmp")));
    EXPECT_EQ(stored_record("book-1"), record_of(10));
}

}  // namespace
}  // namespace zp::storage
