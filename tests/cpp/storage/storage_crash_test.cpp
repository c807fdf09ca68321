// A process saving a book is killed with SIGKILL at varied moments, many times.
// After every kill the book file must open and hold exactly the last record
// whose save returned, or the one being saved; no book file and no
// storage.json may be partial.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <random>
#include <regex>

#include "platform/read_file.h"
#include "storage/config.h"
#include "storage/envelope.h"
#include "tests/cpp/storage/crash_record.h"
#include "tests/cpp/support/temp_dir.h"

extern char** environ;

namespace zp::storage {
namespace {

constexpr int kKills = 40;

// A running child whose standard output is read line by line.
class Child {
public:
    Child(const std::filesystem::path& data_dir, std::uint64_t first_number) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const std::string dir = data_dir.string(), first = std::to_string(first_number);
        char* argv[] = {const_cast<char*>(ZP_CRASH_CHILD), const_cast<char*>(dir.c_str()),
                        const_cast<char*>(first.c_str()), nullptr};
        EXPECT_EQ(posix_spawn(&pid_, ZP_CRASH_CHILD, &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~Child() {
        if (pid_ > 0) kill_and_reap();
        ::close(out_);
    }

    // The next number the child printed, or nothing at the end of its output.
    std::optional<std::uint64_t> next_number() {
        for (;;) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                const auto number = std::stoull(buffer_.substr(0, end));
                buffer_.erase(0, end + 1);
                return number;
            }
            char chunk[256];
            const ssize_t got = ::read(out_, chunk, sizeof chunk);
            if (got <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    // Kills the child and answers whether it was still running (not exited on its own).
    bool kill_and_reap() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

// The number of a record the child could have saved, or nothing for any other text.
std::optional<std::uint64_t> number_of(const std::string& record) {
    const std::string prefix = R"({"seq":)";
    if (record.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    std::uint64_t number = 0;
    const char* digits = record.data() + prefix.size();
    if (std::from_chars(digits, record.data() + record.size(), number).ec != std::errc()) return std::nullopt;
    if (record != test::crash_record(number)) return std::nullopt;
    return number;
}

TEST(StorageCrash, EveryKillLeavesTheOldOrTheNewRecord) {
    test::TempDir dir;
    const auto data_dir = dir / "data";
    const auto library = data_dir / ".zelto-books";
    const auto book = library / (std::string(test::kCrashBookId) + ".zpb");
    std::mt19937 random(20261213);
    std::optional<std::uint64_t> last_returned;

    for (int round = 0; round < kKills; ++round) {
        SCOPED_TRACE("kill " + std::to_string(round));
        const std::uint64_t first = (round + 1) * std::uint64_t{1000000};
        std::optional<std::uint64_t> returned_this_round;
        {
            Child child(data_dir, first);
            // Let 0 to 3 saves return, then kill at a random point of what follows.
            for (int seen = 0; seen < round % 4; ++seen) {
                const auto number = child.next_number();
                ASSERT_TRUE(number) << "the child stopped on its own";
                returned_this_round = number;
            }
            ::usleep(std::uniform_int_distribution<useconds_t>(0, 3000)(random));
            ASSERT_TRUE(child.kill_and_reap()) << "the child stopped on its own";
            while (const auto number = child.next_number()) returned_this_round = number;
        }
        if (returned_this_round) last_returned = returned_this_round;
        const std::uint64_t in_flight = returned_this_round ? *returned_this_round + 1 : first;

        if (!std::filesystem::exists(book)) {
            ASSERT_FALSE(last_returned) << "a returned save is missing";
            continue;
        }
        auto record = open_book_file(book, nullptr);
        ASSERT_TRUE(record) << record.error();
        const auto number = number_of(*record);
        ASSERT_TRUE(number) << "the book holds a record that was never saved";
        EXPECT_TRUE(number == in_flight || number == last_returned)
            << "holds " << *number << ", last returned " << last_returned.value_or(0) << ", in flight " << in_flight;
        last_returned = *number;  // the next round's old record

        for (const auto& entry : std::filesystem::directory_iterator(library)) {
            const std::string name = entry.path().filename();
            if (entry.path().extension() == ".zpb") {
                EXPECT_TRUE(open_book_file(entry.path(), nullptr)) << name;
            } else {
                EXPECT_TRUE(std::regex_match(name, std::regex(R"(crash-book\.[0-9a-f-]{36}\.tmp)"))) << name;
            }
        }
        auto config = config_from_json(*platform::read_whole_file(data_dir / "storage.json"));
        EXPECT_TRUE(config) << config.error();
    }
}

}  // namespace
}  // namespace zp::storage
