// Book storage: save_book of a 1 MiB record (whole, and as a few edits to the
// text the last save kept) and load_books of 100 books of
// 200 KiB, each beside its floor, the least the same work can cost on this
// machine: AES-256-GCM of the same bytes, and writing, flushing and renaming
// (or reading) files of the same size. Each runs with warm memory (buffers
// the allocator has handed out before) and fresh memory (freed memory given
// back to the system before every iteration). Repetitions of all of them are
// interleaved at random, so each pair shares the machine's conditions, and
// the program ends with the ratio of each operation to its floor.
//
// Usage: build/bench/storage_bench [Google Benchmark flags]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <map>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/aes_gcm.h"
#include "platform/allocator_tuning.h"
#include "platform/read_file.h"
#include "storage/book_records.h"
#include "storage/commands.h"
#include "storage/envelope.h"

namespace {

using namespace zp;

constexpr std::size_t kSavedRecord = 1 << 20;
constexpr std::size_t kLoadedRecord = 200 << 10;
constexpr int kLibraryBooks = 100;

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zp-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

// A book record of the given size: JSON text as the page would store it.
std::string record_of(std::size_t size, int seed) {
    std::string record = R"({"book":{"id":"book-)" + std::to_string(seed) + R"(","manuscript":{},"content":")";
    const std::string tail = "\"},\"settings\":{}}";
    while (record.size() + tail.size() < size) record += static_cast<char>('a' + (record.size() * 7 + seed) % 26);
    return record + tail;
}

std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

const platform::AesKey kKey{1, 2, 3};
const platform::GcmNonce kNonce{4, 5, 6};

void run_repeated(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
}

// Both memory conditions: argument 0 warm, 1 fresh.
void in_both_memories(benchmark::internal::Benchmark* b) {
    run_repeated(b);
    b->ArgName("fresh")->Arg(0)->Arg(1);
}

// Before an iteration with fresh memory, freed memory goes back to the
// system, so the iteration's buffers are new pages.
void prepare_memory(benchmark::State& state) {
    if (state.range(0) == 0) return;
    state.PauseTiming();
    malloc_trim(0);
    state.ResumeTiming();
}

void BM_SaveBook_1MiB(benchmark::State& state) {
    TempFolder dir;
    const storage::Env env{dir.path / "data", nullptr};
    const std::string record = record_of(kSavedRecord, 1);
    (void)storage::save_book(env, "book-1", record, std::nullopt);
    for (auto _ : state) {
        prepare_memory(state);
        auto saved = storage::save_book(env, "book-1", record, std::nullopt);
        if (!saved) state.SkipWithError(saved.error().c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * record.size()));
}
BENCHMARK(BM_SaveBook_1MiB)->Apply(in_both_memories);

// A save of a few edits to the record the last save kept: what the page
// sends while the author types.
void BM_SaveBookEdits_1MiB(benchmark::State& state) {
    TempFolder dir;
    const storage::Env env{dir.path / "data", nullptr};
    const std::string record = record_of(kSavedRecord, 1);
    (void)storage::save_book(env, "book-1", record, std::nullopt, "0");
    const std::string edits = "[[60,1,\"b\"],[" + std::to_string(record.size() - 40) + ",1,\"c\"]]";
    int written = 0;
    for (auto _ : state) {
        prepare_memory(state);
        const std::string base = std::to_string(written), next = std::to_string(written + 1);
        auto saved = storage::save_book_edits(env, "book-1", base, edits, next, std::nullopt);
        if (!saved) state.SkipWithError(saved.error().c_str());
        written += 1;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * record.size()));
}
BENCHMARK(BM_SaveBookEdits_1MiB)->Apply(in_both_memories);

// The floor of a save: seal the same bytes, then write a file as large as the
// sealed book file, flush it and rename it over the last one.
void BM_Floor_SaveBook_1MiB(benchmark::State& state) {
    TempFolder dir;
    const std::string record = record_of(kSavedRecord, 1);
    const std::size_t size = storage::seal_envelope_to_json(record)->size();
    const std::string filler(size - (record.size() + 16), 'A');
    const auto temporary = dir.path / "book.tmp", target = dir.path / "book.zpb";
    for (auto _ : state) {
        prepare_memory(state);
        const auto sealed = platform::aes256_gcm_seal(kKey, kNonce, bytes_of(record));
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, sealed.data(), sealed.size()) != static_cast<ssize_t>(sealed.size()) ||
            ::write(fd, filler.data(), filler.size()) != static_cast<ssize_t>(filler.size()) || ::fsync(fd) != 0 ||
            ::close(fd) != 0 || std::rename(temporary.c_str(), target.c_str()) != 0)
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * record.size()));
}
BENCHMARK(BM_Floor_SaveBook_1MiB)->Apply(in_both_memories);

void BM_Raw_AesGcmSeal_1MiB(benchmark::State& state) {
    const std::string record = record_of(kSavedRecord, 1);
    for (auto _ : state) benchmark::DoNotOptimize(platform::aes256_gcm_seal(kKey, kNonce, bytes_of(record)));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * record.size()));
}
BENCHMARK(BM_Raw_AesGcmSeal_1MiB)->Apply(run_repeated);

// A data directory holding the library of 100 books.
struct Library {
    TempFolder dir;
    storage::Env env{dir.path / "data", nullptr};
    Library() {
        for (int i = 0; i < kLibraryBooks; ++i)
            (void)storage::save_book(env, "book-" + std::to_string(i), record_of(kLoadedRecord, i), std::nullopt);
    }
    std::vector<std::filesystem::path> files() const {
        std::vector<std::filesystem::path> paths;
        for (const auto& entry : std::filesystem::directory_iterator(env.data_dir / ".zelto-books"))
            paths.push_back(entry.path());
        return paths;
    }
};

void BM_LoadBooks_100x200KiB(benchmark::State& state) {
    Library library;
    for (auto _ : state) {
        prepare_memory(state);
        auto books = storage::load_books(library.env, std::nullopt);
        if (!books || books->size() != kLibraryBooks) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(books);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLibraryBooks * kLoadedRecord));
}
BENCHMARK(BM_LoadBooks_100x200KiB)->Apply(in_both_memories);

// The floor of a load: read the same 100 book files and decrypt 100 texts of
// the records' size, all held at once as the answer is.
void BM_Floor_LoadBooks_100x200KiB(benchmark::State& state) {
    Library library;
    const auto files = library.files();
    std::vector<std::string> sealed;
    for (int i = 0; i < kLibraryBooks; ++i) {
        const auto bytes = platform::aes256_gcm_seal(kKey, kNonce, bytes_of(record_of(kLoadedRecord, i)));
        sealed.emplace_back(bytes.begin(), bytes.end());
    }
    for (auto _ : state) {
        prepare_memory(state);
        std::vector<std::string> texts;
        texts.reserve(kLibraryBooks);
        for (int i = 0; i < kLibraryBooks; ++i) {
            auto bytes = platform::read_whole_file(files[static_cast<std::size_t>(i)]);
            if (!bytes) state.SkipWithError("read failed");
            // The decryption works in a buffer of its own, as the sealed
            // bytes come out of the file's text.
            auto text = platform::aes256_gcm_open(kKey, kNonce, sealed[static_cast<std::size_t>(i)]);
            if (!text) state.SkipWithError("open failed");
            texts.push_back(std::move(*text));
            benchmark::DoNotOptimize(bytes);
        }
        benchmark::DoNotOptimize(texts.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLibraryBooks * kLoadedRecord));
}
BENCHMARK(BM_Floor_LoadBooks_100x200KiB)->Apply(in_both_memories);

void BM_Raw_AesGcmOpen_100x200KiB(benchmark::State& state) {
    std::vector<std::string> sealed;
    for (int i = 0; i < kLibraryBooks; ++i) {
        const auto bytes = platform::aes256_gcm_seal(kKey, kNonce, bytes_of(record_of(kLoadedRecord, i)));
        sealed.emplace_back(bytes.begin(), bytes.end());
    }
    // Each open decrypts a copy in place, as the original must stay for the next iteration.
    for (auto _ : state)
        for (const auto& book : sealed) benchmark::DoNotOptimize(platform::aes256_gcm_open(kKey, kNonce, book));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLibraryBooks * kLoadedRecord));
}
BENCHMARK(BM_Raw_AesGcmOpen_100x200KiB)->Apply(run_repeated);

// Allocate and fill 100 texts of 200 KiB held at once, as the answer of
// load_books is: the cost of fresh memory on this machine.
void BM_Raw_Hold_100x200KiB(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::string> texts;
        for (int i = 0; i < kLibraryBooks; ++i) texts.emplace_back(kLoadedRecord, static_cast<char>('a' + i % 26));
        benchmark::DoNotOptimize(texts.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLibraryBooks * kLoadedRecord));
}
BENCHMARK(BM_Raw_Hold_100x200KiB)->Apply(run_repeated);

// Read the same 100 sealed book files.
void BM_Raw_Read_100x200KiBBooks(benchmark::State& state) {
    Library library;
    const auto files = library.files();
    for (auto _ : state)
        for (const auto& file : files) benchmark::DoNotOptimize(platform::read_whole_file(file));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLibraryBooks * kLoadedRecord));
}
BENCHMARK(BM_Raw_Read_100x200KiBBooks)->Apply(run_repeated);

}  // namespace

// What reading the id of each loaded record costs: 100 records of 200 KiB
// shaped like books (items whose HTML content holds escaped quotes).
void BM_Raw_ScanRecordIds_100x200KiB(benchmark::State& state) {
    std::vector<storage::StoredRecord> records;
    for (int i = 0; i < kLibraryBooks; ++i) {
        const std::string id = "book-" + std::to_string(i);
        std::string text = R"({"book":{"id":")" + id + R"(","title":"T","manuscript":{"title":"T","items":[)";
        for (int item = 0; text.size() < kLoadedRecord; ++item) {
            text += (item ? "," : "") + std::string(R"({"id":"s-)") + std::to_string(item) +
                    R"(","type":"scene","title":"Scene","content":"<p style=\"text-align: center;\">)" +
                    std::string(400, 'w') + R"(</p>","children":[]})";
        }
        text += R"(]},"modifiedAt":1},"settings":{}})";
        records.push_back({id + ".zpb", std::move(text)});
    }
    for (auto _ : state) {
        for (const auto& record : records) {
            auto scan = storage::scan_record_book(record.text);
            if (!scan.book_end) state.SkipWithError("no book found");
            benchmark::DoNotOptimize(scan);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLibraryBooks * kLoadedRecord));
}
BENCHMARK(BM_Raw_ScanRecordIds_100x200KiB)->Apply(run_repeated);

namespace {

// Prints every result as the console does and keeps the medians, to end with
// each operation's ratio to its floor.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (run.aggregate_name == "median") medians_[run.run_name.str()] = run.GetAdjustedRealTime();
    }
    void print_ratios() const {
        std::cout << "\nRatio to the floor (medians, same interleaved run):\n";
        for (const auto& [name, time] : medians_) {
            if (name.rfind("BM_Floor_", 0) == 0) continue;
            auto floor = name;
            if (floor.rfind("BM_", 0) != 0) continue;
            floor.insert(3, "Floor_");
            const auto found = medians_.find(floor);
            if (found == medians_.end() || found->second <= 0) continue;
            std::cout << "  " << name << ": " << time << " ms / " << found->second << " ms = " << time / found->second
                      << "x\n";
        }
    }

private:
    std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    // As the program does (large buffers from the heap, freed memory kept).
    zp::platform::keep_large_buffers_on_the_heap();
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
