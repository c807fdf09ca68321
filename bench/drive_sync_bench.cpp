// Library sync of 200 unchanged books against the loopback fake Google
// server, beside what the same client takes to list the Drive files and
// download their bytes (with its token request). Records of 10 KiB and
// 100 KiB; compare the medians of the two, or read the ratio of the paired
// benchmark, which runs both in each iteration.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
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

// Each library is made when a benchmark first needs it.
Fixture& fixture(std::size_t size) {
    if (size == (10u << 10)) {
        static Fixture small(10 << 10);
        return small;
    }
    static Fixture large(100 << 10);
    return large;
}

// What any sync must do at the least: the token, the listing, every download.
std::size_t list_and_download(Fixture& f) {
    auto client = platform::HttpClient::create();
    auto token = drive::refresh_access_token(*client, f.env, f.config);
    auto files = drive::list_drive_files(*client, f.config, *token);
    std::size_t bytes = 0;
    for (const auto& file : *files) bytes += drive::download_drive_file(*client, f.config, *token, file.id)->size();
    return bytes;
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
    for (auto _ : state) benchmark::DoNotOptimize(list_and_download(f));
}

// The sync and its floor side by side: each iteration runs the floor, then
// the sync, so that both meet the same machine load. Reports both times and
// their ratio (sync over floor, over the whole repetition).
void BM_SyncBesideFloor(benchmark::State& state) {
    Fixture& f = fixture(static_cast<std::size_t>(state.range(0)));
    using Clock = std::chrono::steady_clock;
    Clock::duration floor{}, sync{};
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(list_and_download(f));
        const auto between = Clock::now();
        auto result = drive::sync_library_with_drive(f.env, f.config);
        sync += Clock::now() - between;
        floor += between - start;
        if (!result || result->downloaded != 0 || !result->conflicts.empty()) state.SkipWithError("sync did not find every book unchanged");
    }
    const auto ms = [&](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count() / static_cast<double>(state.iterations());
    };
    state.counters["floor_ms"] = ms(floor);
    state.counters["sync_ms"] = ms(sync);
    state.counters["ratio"] = ms(sync) / ms(floor);
}

BENCHMARK(BM_LibrarySyncUnchanged)->Arg(10 << 10)->Arg(100 << 10)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_ListAndDownload)->Arg(10 << 10)->Arg(100 << 10)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_SyncBesideFloor)->Arg(10 << 10)->Arg(100 << 10)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

}  // namespace
