// The router: names, argument taking and its error texts, plain and async answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "host/router.h"
#include "host/task_pool.h"

namespace zp {
namespace {

// One routed call as a test sees it: whether the router took the name, what it answered, and the
// thread the answer came from, so plain and async commands can be told apart.
struct Routed {
    bool handled = false;
    std::optional<Answer> answer;
    std::thread::id answered_on;
};

// Routes a call and waits for its answer (async answers come from the pool).
Routed route(const std::string& name, std::optional<Json> args, const Services& services) {
    CommandCall call;
    call.name = name;
    call.args = std::move(args);
    // The stub gives back no error text, which the router treats as a successful window close (see
    // close_after_save below), so no command fails here for want of a window.
    call.destroy_window = [] { return std::optional<std::string>(); };
    // The promise sits in a shared_ptr so the answer callback can be copied while every copy still
    // fills the same promise, whichever thread calls it.
    auto promise = std::make_shared<std::promise<std::pair<Answer, std::thread::id>>>();
    auto future = promise->get_future();
    Routed r;
    r.handled = invoke_handler(call, services, [promise](Answer a) {
        promise->set_value({std::move(a), std::this_thread::get_id()});
    });
    // Only a handled call is waited on, so an unknown name returns at once with handled false and
    // no answer.
    if (r.handled) {
        auto [answer, thread] = future.get();
        r.answer = std::move(answer);
        r.answered_on = thread;
    }
    return r;
}

// Each test gets its own data folder, named from the process id and the test name, so concurrent
// test processes and neighbouring tests never share files.
class RouterTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("zp-router-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Leftovers from an earlier run are cleared first, because several tests later assert that
        // the folder was never created.
        std::filesystem::remove_all(dir);
        services.data_dir = dir;
        services.pool = &pool;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::filesystem::path dir;
    // Two worker threads serve the async commands; services.pool points at this member for the
    // fixture's whole life.
    TaskPool pool{2};
    Services services;
};

TEST_F(RouterTest, UnknownNamesAreNotHandled) {
    // Names match only exactly: other case, surrounding spaces or a bare prefix such as "save" are
    // all refused.
    for (const char* name : {"nope", "Save_book", "SAVE_BOOK", "save_book ", " save_book", "save", ""}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(route(name, Json::object(), services).handled);
    }
    // The name goes into the text verbatim, so its trailing space shows as two spaces before
    // "not".
    EXPECT_EQ(not_found_text("save_book "), "Command save_book  not found");
}

TEST_F(RouterTest, ArgumentErrors) {
    struct Case {
        const char* command;
        Json args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"save_book", {{"bookId", 7}, {"book", "{}"}},
         "invalid args `bookId` for command `save_book`: invalid type: integer `7`, expected a string"},
        {"save_book", {{"bookId", nullptr}, {"book", "{}"}},
         "invalid args `bookId` for command `save_book`: invalid type: unit value, expected a string"},
        {"save_book", {{"bookId", "b"}},
         "invalid args `book` for command `save_book`: command save_book missing required key book"},
        {"save_book", {{"bookId", "b"}, {"book", "{}"}, {"passphrase", 1.5}},
         "invalid args `passphrase` for command `save_book`: invalid type: floating point `1.5`, expected a string"},
        {"configure_storage", {{"sync", "yes"}},
         "invalid args `folder` for command `configure_storage`: command configure_storage missing required key folder"},
        {"configure_storage", {{"folder", "/x"}, {"sync", "true"}},
         "invalid args `sync` for command `configure_storage`: invalid type: string \"true\", expected a boolean"},
        {"set_google_drive_auto_sync", {{"enabled", "true"}},
         "invalid args `enabled` for command `set_google_drive_auto_sync`: invalid type: string \"true\", expected a boolean"},
        {"set_google_drive_auto_sync", {{"enabled", Json::array()}},
         "invalid args `enabled` for command `set_google_drive_auto_sync`: invalid type: sequence, expected a boolean"},
        {"delete_book", {{"bookId", Json::object()}},
         "invalid args `bookId` for command `delete_book`: invalid type: map, expected a string"},
        {"resolve_google_drive_conflict", {{"bookId", "b"}, {"keep", false}},
         "invalid args `keep` for command `resolve_google_drive_conflict`: invalid type: boolean `false`, expected a string"},
        {"save_compiled_export", {{"title", "t"}, {"extension", "txt"}},
         "invalid args `contentBase64` for command `save_compiled_export`: command save_compiled_export missing required key contentBase64"},
    };
    // Each case reports only the first bad key in the router's order: the passphrase case has
    // valid bookId and book, and the configure_storage case with sync "yes" names the missing
    // folder, so folder is checked before sync.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto r = route(c.command, c.args, services);
        ASSERT_TRUE(r.handled);
        ASSERT_FALSE(*r.answer);
        EXPECT_EQ(r.answer->error(), c.error);
    }
    // A failed argument stops the call: nothing was written.
    EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST_F(RouterTest, BytesPayloadIsRefusedForCommandsWithArguments) {
    // No args at all stands for a bytes payload, which a command with a required key refuses.
    auto r = route("delete_book", std::nullopt, services);
    ASSERT_TRUE(r.handled);
    EXPECT_EQ(r.answer->error(),
              "invalid args `bookId` for command `delete_book`: command delete_book expected a value for key "
              "bookId but the IPC call used a bytes payload");
}

TEST_F(RouterTest, OptionalTextAcceptsNullMissingAndExtraKeys) {
    // An empty object, a null passphrase, and an extra unknown key all pass, and each call answers
    // with an array.
    for (Json args : {Json::object(), Json{{"passphrase", nullptr}}, Json{{"passphrase", "x"}, {"extra", 1}}}) {
        auto r = route("load_books", args, services);
        ASSERT_TRUE(r.handled);
        ASSERT_TRUE(*r.answer) << r.answer->error();
        EXPECT_TRUE(r.answer->value().is_array());
    }
}

// Even well-typed arguments are checked for meaning before any storage is used: "b/1" with keep ""
// reports the conflict choice, so keep is checked before the book id.
TEST_F(RouterTest, TheBookJobCommandsCheckTheirArgumentsBeforeAnythingElse) {
    const std::vector<std::pair<std::string, Json>> cases = {
        {"resolve_google_drive_conflict", {{"bookId", "b1"}, {"keep", "Local"}, {"localHash", "l"}, {"remoteHash", "r"}}},
        {"resolve_google_drive_conflict", {{"bookId", "b/1"}, {"keep", ""}, {"localHash", "l"}, {"remoteHash", "r"}}},
        {"remove_google_drive_book", {{"bookId", "b/1"}}},
    };
    const std::vector<std::string> errors = {"Invalid conflict choice", "Invalid conflict choice", "Invalid book id"};
    for (size_t i = 0; i < cases.size(); ++i) {
        auto r = route(cases[i].first, cases[i].second, services);
        ASSERT_TRUE(r.handled);
        EXPECT_EQ(r.answer->error(), errors[i]);
    }
    // Nothing was read or written for them.
    EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST_F(RouterTest, PlainCommandsAnswerOnTheCallingThreadAsyncOnesFromThePool) {
    auto plain = route("storage_configured", Json::object(), services);
    EXPECT_EQ(plain.answered_on, std::this_thread::get_id());

    // The missing bookId error still arrives from a pool thread, so an async command's arguments
    // are checked only after the work is handed to the pool.
    auto async = route("sync_google_drive_book", Json::object(), services);
    ASSERT_TRUE(async.handled);
    EXPECT_NE(async.answered_on, std::this_thread::get_id());
    EXPECT_EQ(async.answer->error(),
              "invalid args `bookId` for command `sync_google_drive_book`: command sync_google_drive_book missing "
              "required key bookId");
}

TEST_F(RouterTest, CloseAfterSaveQueuesTheDestroyAndAnswersNull) {
    int destroys = 0;
    // Aggregate order is name, args, then destroy_window; the lambda counts how often the router
    // asks for the window to close.
    CommandCall call{"close_after_save", Json::object(), [&] {
                         ++destroys;
                         return std::optional<std::string>();
                     }};
    std::optional<Answer> answer;
    ASSERT_TRUE(invoke_handler(call, services, [&](Answer a) { answer = std::move(a); }));
    ASSERT_TRUE(*answer);
    EXPECT_TRUE(answer->value().is_null());
    EXPECT_EQ(destroys, 1);

    // Error text from the close becomes the answer's error unchanged.
    call.destroy_window = [] { return std::optional<std::string>("runtime error: failed to send message to the webview"); };
    ASSERT_TRUE(invoke_handler(call, services, [&](Answer a) { answer = std::move(a); }));
    EXPECT_EQ(answer->error(), "runtime error: failed to send message to the webview");

    // With no close function at all, the router answers the fixed error below instead of calling
    // anything.
    call.destroy_window = nullptr;
    ASSERT_TRUE(invoke_handler(call, services, [&](Answer a) { answer = std::move(a); }));
    EXPECT_EQ(answer->error(), "current webview is not a WebviewWindow");
}

TEST(CommandTable, HasEveryPageCommandOnce) {
    std::set<std::string> names;
    // insert reports false for a repeated name, so any duplicate in the table fails with that
    // name.
    for (const auto& spec : command_table()) EXPECT_TRUE(names.insert(std::string(spec.name)).second) << spec.name;
    EXPECT_EQ(names.size(), 27u);
    int async = 0;
    // The comparison adds one for each spec that runs async, giving the count checked below.
    for (const auto& spec : command_table()) async += spec.runs == Runs::async;
    // The six Drive and export jobs, the three commands that wait for
    // Google (sign-in, account address, disconnect) and the library's
    // reading, so the window never freezes.
    EXPECT_EQ(async, 10);
}

}  // namespace
}  // namespace zp
