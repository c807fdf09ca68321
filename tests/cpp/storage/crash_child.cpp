// Saves the crash test's book again and again, numbering the records from the
// given first number, and prints each number once its save has returned.
// Usage: storage_crash_child DATA_DIR FIRST_NUMBER
#include <cstdio>
#include <string>

#include "storage/commands.h"
#include "tests/cpp/storage/crash_record.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: storage_crash_child DATA_DIR FIRST_NUMBER\n", stderr);
        return 64;
    }
    const zp::storage::Env env{argv[1], nullptr};
    for (std::uint64_t number = std::stoull(argv[2]);; ++number) {
        const auto saved = zp::storage::save_book(env, zp::test::kCrashBookId, zp::test::crash_record(number),
                                                  std::nullopt);
        if (!saved) {
            std::fprintf(stderr, "save failed: %s\n", saved.error().c_str());
            return 2;
        }
        std::printf("%llu\n", static_cast<unsigned long long>(number));
        std::fflush(stdout);
    }
}
