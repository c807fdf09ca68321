// Book storage: save_book of a 1 MiB record and load_books of 100 books of
// 200 KiB, each beside the raw cost of the same work on this machine
// (AES-256-GCM of the same bytes; writing, flushing and renaming or reading
// files of the same size), so the figures read as ratios.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/aes_gcm.h"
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
    std::string record = R"({"book":{"id":"book-)" + std::to_string(seed) + R"(","content":")";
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

void BM_SaveBook_1MiB(benchmark::State& state) {
    TempFolder dir;
    const storage::Env env{dir.path / "data", nullptr};
    const std::string record = record_of(kSavedRecord, 1);
    for (auto _ : state) {
        auto saved = storage::save_book(env, "book-1", record, std::nullopt);
        if (!saved) state.SkipWithError(saved.error().c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * record.size()));
}
BENCHMARK(BM_SaveBook_1MiB)->Apply(run_repeated);

void BM_Raw_AesGcmSeal_1MiB(benchmark::State& state) {
    const std::string record = record_of(kSavedRecord, 1);
    for (auto _ : state) benchmark::DoNotOptimize(platform::aes256_gcm_seal(kKey, kNonce, bytes_of(record)));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * record.size()));
}
BENCHMARK(BM_Raw_AesGcmSeal_1MiB)->Apply(run_repeated);

// Write, flush and rename a file as large as the sealed 1 MiB book file.
void BM_Raw_WriteFlushRename_1MiBBook(benchmark::State& state) {
    TempFolder dir;
    const std::string bytes = storage::envelope_to_json(*storage::seal_envelope(record_of(kSavedRecord, 1)));
    const auto temporary = dir.path / "book.tmp", target = dir.path / "book.zpb";
    for (auto _ : state) {
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
            ::fsync(fd) != 0 || ::close(fd) != 0 || std::rename(temporary.c_str(), target.c_str()) != 0)
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Raw_WriteFlushRename_1MiBBook)->Apply(run_repeated);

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
        auto books = storage::load_books(library.env, std::nullopt);
        if (!books || books->size() != kLibraryBooks) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(books);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLibraryBooks * kLoadedRecord));
}
BENCHMARK(BM_LoadBooks_100x200KiB)->Apply(run_repeated);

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
