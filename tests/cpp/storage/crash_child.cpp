// Makes one kind of write again and again, numbering the contents from the
// given first number, and prints each number once its write has returned.
// Usage: storage_crash_child KIND DATA_DIR FIRST_NUMBER
#include <cstdio>
#include <string>

#include "tests/cpp/storage/crash_kinds.h"

int main(int argc, char** argv) {
    const zp::test::CrashKind* kind = argc == 4 ? zp::test::find_crash_kind(argv[1]) : nullptr;
    if (!kind) {
        std::fputs("usage: storage_crash_child KIND DATA_DIR FIRST_NUMBER\n", stderr);
        return 64;
    }
    const zp::storage::Env env{argv[2], nullptr};
    for (std::uint64_t number = std::stoull(argv[3]);; ++number) {
        if (auto written = kind->write(env, number); !written) {
            std::fprintf(stderr, "write failed: %s\n", written.error().c_str());
            return 2;
        }
        std::printf("%llu\n", static_cast<unsigned long long>(number));
        std::fflush(stdout);
    }
}
