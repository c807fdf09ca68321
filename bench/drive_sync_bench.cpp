// Library sync of 200 unchanged books against the loopback fake Google
// server, beside what the same client takes to list the Drive files and
// download their bytes (with its token request). Records of 10 KiB and
// 100 KiB; compare the medians of the two.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <thread>

#include "drive/book_file_facts.h"
#include "drive/connection_files.h"
#include "drive/drive_files.h"
#include "drive/google_oauth.h"
#include "drive/sync.h"
#include "platform/allocator_tuning.h"
#include "storage/envelope.h"
#include "storage/storage_location.h"
#include "tests/fake_google/fake_google.h"

namespace {

using namespace zp;

constexpr int kBooks = 200;

// As the program does at start-up.
const bool tuned = (platform::keep_large_buffers_on_the_heap(), true);

struct Fixture {
    std::filesystem::path dir;
    storage::Env env;
    test::FakeGoogle google;
    drive::GoogleConfig config;

    explicit Fixture(std::size_t record_size) : env{make_dir(), nullptr}, config(google.config()) {
        (void)drive::write_refresh_token(env, google.issue_refresh_token("bench@example.com"));
        (void)drive::write_account_email(env, "bench@example.com");
        (void)storage::prepare_storage(env);
        const auto library = storage::library_folder(env);
        for (int i = 0; i < kBooks; ++i) {
            const std::string id = "book-" + std::to_string(i);
            Json record = {{"book", {{"id", id}, {"title", "Book " + std::to_string(i)}, {"text", std::string(record_size, 'x')}}},
                           {"settings", Json::object()}};
            FILE* f = std::fopen((library / (id + ".zpb")).c_str(), "wb");
            const std::string bytes = *storage::seal_envelope_to_json(record.dump());
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        // A library between two working sessions: its files were written
        // long enough ago for a sync to know them again when unchanged.
        std::this_thread::sleep_for(drive::kSettledAfter);
        (void)drive::sync_library_with_drive(env, config);  // everything agreed from here on
    }
    ~Fixture() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::filesystem::path make_dir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zp-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) dir = pattern;
        return dir / "app";
    }
};

Fixture& fixture(std::size_t size) {
    static Fixture small(10 << 10);
    static Fixture large(100 << 10);
    return size == (10u << 10) ? small : large;
}

void BM_LibrarySyncUnchanged(benchmark::State& state) {
    Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto result = drive::sync_library_with_drive(f.env, f.config);
        if (!result || result->downloaded != 0 || !result->conflicts.empty()) state.SkipWithError("sync did not find every book unchanged");
    }
}

void BM_ListAndDownload(benchmark::State& state) {
    Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto client = platform::HttpClient::create();
        auto token = drive::refresh_access_token(*client, f.env, f.config);
        auto files = drive::list_drive_files(*client, f.config, *token);
        std::size_t bytes = 0;
        for (const auto& file : *files) bytes += drive::download_drive_file(*client, f.config, *token, file.id)->size();
        benchmark::DoNotOptimize(bytes);
    }
}

BENCHMARK(BM_LibrarySyncUnchanged)->Arg(10 << 10)->Arg(100 << 10)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_ListAndDownload)->Arg(10 << 10)->Arg(100 << 10)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

}  // namespace
