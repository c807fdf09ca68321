// The host's part of the library's answer at start-up after the command
// body: encoding the load_books answer (50 record texts of about 100 KiB,
// as the start-up benchmarks store them) into the reply text the bridge
// sends to the page, beside the floor of copying the same bytes once.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "host/bridge_endpoint.h"

namespace zp {
namespace {

constexpr int kBooks = 50;
constexpr std::size_t kRecordBytes = 100 << 10;

// A record text like the page's: JSON with quoted keys around paragraphs.
std::string record_of(int n) {
    const std::string paragraph = "<p>" + [] {
        std::string words;
        for (int i = 0; i < 24; ++i) words += "Words of a long chapter that keeps going. ";
        return words;
    }() + "</p>";
    std::string content;
    while (content.size() < kRecordBytes) content += paragraph;
    return R"({"book":{"id":"book-)" + std::to_string(n) + R"(","title":"Book","manuscript":{"title":"Book","items":[{"id":"s-1","type":"scene","title":"Chapter","content":")" +
           content + R"("}]},"modifiedAt":1},"settings":{"theme":"warm-light","macros":[]}})";
}

Json library_answer() {
    Json books = Json::array();
    for (int n = 0; n < kBooks; ++n) books.push_back(record_of(n));
    return books;
}

void run_repeated(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
}

void BM_EncodeLibraryAnswer_50x100KiB(benchmark::State& state) {
    const Answer answer = library_answer();
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string reply = BridgeEndpoint::encode(answer);
        bytes = reply.size();
        benchmark::DoNotOptimize(reply);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_EncodeLibraryAnswer_50x100KiB)->Apply(run_repeated);

// The floor: the same bytes copied once into a new text.
void BM_Floor_CopyLibraryAnswer_50x100KiB(benchmark::State& state) {
    const Json answer = library_answer();
    std::size_t total = 0;
    for (const auto& text : answer) total += text.get_ref<const std::string&>().size();
    for (auto _ : state) {
        std::string reply;
        reply.reserve(total);
        for (const auto& text : answer) reply += text.get_ref<const std::string&>();
        benchmark::DoNotOptimize(reply);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total));
}
BENCHMARK(BM_Floor_CopyLibraryAnswer_50x100KiB)->Apply(run_repeated);

}  // namespace
}  // namespace zp
