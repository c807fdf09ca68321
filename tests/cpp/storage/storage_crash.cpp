// A process writing one kind of file is killed with SIGKILL at varied moments,
// many times over. After every kill the kind's file must hold exactly the
// content of the last write that returned, or of the one in flight; every
// file the host keeps must read whole (temporary files aside); and a start
// over the folder must load the library without tripping on anything left.
// Each kind is its own test (filter on its name), so CTest runs them side by side.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <regex>

#include "drive/connection_files.h"
#include "drive/sync_state.h"
#include "platform/read_file.h"
#include "storage/commands.h"
#include "storage/config.h"
#include "storage/envelope.h"
#include "tests/cpp/storage/crash_kinds.h"
#include "tests/cpp/support/temp_dir.h"

extern char** environ;

namespace zp::test {
namespace {

constexpr int kKillsPerKind = 100;

// A running child whose standard output is read line by line.
class Child {
public:
    Child(std::string_view kind, const std::filesystem::path& data_dir, std::uint64_t first_number) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const std::string name(kind), dir = data_dir.string(), first = std::to_string(first_number);
        char* argv[] = {const_cast<char*>(ZP_CRASH_CHILD), const_cast<char*>(name.c_str()),
                        const_cast<char*>(dir.c_str()), const_cast<char*>(first.c_str()), nullptr};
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

bool is_temporary(const std::string& name) {
    static const std::regex shape(R"(.+\.[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\.tmp)");
    return std::regex_match(name, shape);
}

// Every file the host keeps reads whole; anything else is a temporary file.
void expect_every_file_whole(const std::filesystem::path& data_dir) {
    if (!std::filesystem::exists(data_dir)) return;
    for (const auto& entry : std::filesystem::directory_iterator(data_dir)) {
        const std::string name = entry.path().filename();
        if (entry.is_directory()) continue;
        if (name == "storage.json") {
            auto config = storage::config_from_json(*platform::read_whole_file(entry.path()));
            EXPECT_TRUE(config) << name << ": " << config.error();
        } else if (name == drive::kTokenFileName) {
            auto token = drive::read_refresh_token(storage::Env{data_dir, nullptr});
            EXPECT_TRUE(token) << name << ": " << token.error();
        } else if (name == drive::kEmailFileName) {
            EXPECT_TRUE(drive::read_account_email(storage::Env{data_dir, nullptr})) << name;
        } else if (name == drive::kSyncStateFileName) {
            auto state = drive::sync_state_from_json(*platform::read_whole_file(entry.path()));
            EXPECT_TRUE(state) << name << ": " << state.error();
        } else {
            EXPECT_TRUE(is_temporary(name)) << "unexpected file " << name;
        }
    }
    const auto library = data_dir / ".zelto-books";
    if (!std::filesystem::exists(library)) return;
    for (const auto& entry : std::filesystem::directory_iterator(library)) {
        const std::string name = entry.path().filename();
        if (entry.path().extension() == ".zpb") {
            auto opened = storage::open_book_file(entry.path(), nullptr);
            EXPECT_TRUE(opened) << name << ": " << opened.error();
        } else {
            EXPECT_TRUE(is_temporary(name)) << "unexpected file in the library " << name;
        }
    }
}

// Polls for a file's name; gives up after a few seconds.
void wait_until_exists(const std::filesystem::path& path) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::error_code ec;
    while (!std::filesystem::exists(path, ec) && std::chrono::steady_clock::now() < end) ::usleep(20);
}

class StorageCrash : public testing::TestWithParam<std::string_view> {};

TEST_P(StorageCrash, EveryKillLeavesTheOldOrTheNewContent) {
    const CrashKind& kind = *find_crash_kind(GetParam());
    test::TempDir dir;
    const storage::Env env{dir / "data", nullptr};
    std::mt19937 random(20261213);
    // What the kind's file held when the round began.
    std::optional<std::uint64_t> old;
    // How long one write takes here, from the gaps between returned writes:
    // kills are spread over the whole of a write, whatever it costs.
    using Clock = std::chrono::steady_clock;
    std::chrono::microseconds write_time{5000};

    for (int round = 0; round < kKillsPerKind; ++round) {
        SCOPED_TRACE(std::string(kind.name) + ", kill " + std::to_string(round));
        const std::uint64_t first = (round + 1) * std::uint64_t{1000000};
        std::optional<std::uint64_t> returned;
        {
            Child child(kind.name, env.data_dir, first);
            // Let 0 to 3 writes return, then kill at a random point of what follows.
            auto last = Clock::now();
            for (int seen = 0; seen < round % 4; ++seen) {
                const auto number = child.next_number();
                ASSERT_TRUE(number) << "the child stopped on its own";
                const auto now = Clock::now();
                if (seen > 0) write_time = std::chrono::duration_cast<std::chrono::microseconds>(now - last);
                last = now;
                returned = number;
            }
            if (kind.appears && round % 3 == 2) {
                wait_until_exists(kind.appears(env, returned ? *returned + 1 : first));
            } else {
                const auto span = static_cast<useconds_t>(write_time.count() * 3 / 2);
                ::usleep(std::uniform_int_distribution<useconds_t>(0, span)(random));
            }
            ASSERT_TRUE(child.kill_and_reap()) << "the child stopped on its own";
            while (const auto number = child.next_number()) returned = number;
        }
        const std::uint64_t in_flight = returned ? *returned + 1 : first;
        const auto expected_old = returned ? returned : old;

        auto now = kind.read(env);
        ASSERT_TRUE(now) << now.error();
        EXPECT_TRUE(*now == expected_old || *now == in_flight)
            << "holds " << now->value_or(0) << ", last returned " << expected_old.value_or(0) << ", in flight "
            << in_flight;
        expect_every_file_whole(env.data_dir);

        // A start over what the kill left: the library loads.
        auto loaded = storage::load_books(env, std::nullopt);
        ASSERT_TRUE(loaded) << loaded.error();
        auto after_start = kind.read(env);
        ASSERT_TRUE(after_start) << after_start.error();
        old = *after_start;
        if (HasFailure()) return;
        if (kind.tidy) kind.tidy(env);
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, StorageCrash,
                         testing::ValuesIn([] {
                             std::vector<std::string_view> names;
                             for (const auto& kind : crash_kinds()) names.push_back(kind.name);
                             return names;
                         }()),
                         [](const testing::TestParamInfo<std::string_view>& info) { return std::string(info.param); });

}  // namespace
}  // namespace zp::test
