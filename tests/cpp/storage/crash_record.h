#pragma once
// The records the crash test's child saves: each one tells its number and
// carries a body derived from it, so any record read back can be checked whole.
#include <cstdint>
#include <string>

namespace zp::test {

inline constexpr char kCrashBookId[] = "crash-book";
inline constexpr std::size_t kCrashRecordBody = 128 * 1024;

inline std::string crash_record(std::uint64_t number) {
    return R"({"seq":)" + std::to_string(number) + R"(,"body":")" +
           std::string(kCrashRecordBody, static_cast<char>('a' + number % 26)) + "\"}";
}

}  // namespace zp::test
