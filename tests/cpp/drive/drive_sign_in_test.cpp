// Google sign-in, the connection files, the account address and disconnecting,
// against the fake Google server and a fake browser.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <thread>

#include "drive/connection_files.h"
#include "drive/google_oauth.h"
#include "drive/oauth_callback.h"
#include "drive/sign_in.h"
#include "drive/sync.h"
#include "host/router.h"
#include "host/task_pool.h"
#include "platform/form_encoding.h"
#include "platform/http_client.h"
#include "storage/envelope.h"
#include "storage/storage_location.h"
#include "tests/cpp/support/temp_dir.h"
#include "tests/cpp/support/wait.h"
#include "tests/fake_google/fake_browser.h"
#include "tests/fake_google/fake_google.h"

namespace zp::drive {
namespace {

using namespace std::chrono_literals;
using test::Consent;
using test::FakeAnswer;

// Renders an Answer as one comparable string: the JSON dump on success, or "error: " followed by
// the error text, so a failure never compares equal to a success value.
std::string shown(const Answer& a) { return a ? a->dump() : "error: " + a.error(); }

// Each test gets a fresh temporary data folder, its own fake Google server, a config that points
// at that server, and a fake browser that follows the consent flow.
struct SignInTest : ::testing::Test {
    test::TempDir dir;
    storage::Env env{dir.path() / "share" / "app", nullptr};
    test::FakeGoogle google;
    GoogleConfig config = google.config(2s);
    test::FakeBrowser browser;

    std::filesystem::path file(const char* name) const { return env.data_dir / name; }
    bool exists(const char* name) const { return std::filesystem::exists(file(name)); }
    // Waits for the fake browser to finish its redirect before returning, so its callback pages
    // are complete when the test reads them.
    Answer sign_in() {
        Answer a = sign_in_google_drive(env, config, &browser);
        browser.wait();
        return a;
    }
    // Writes a refresh token issued by the fake for this address straight to the token file, with
    // no browser and no address file, so tests start already connected.
    void connect_as(const std::string& email) {
        ASSERT_TRUE(write_refresh_token(env, google.issue_refresh_token(email)).ok());
    }
};

TEST(GoogleOAuth, PkceFollowsTheRfcTestVector) {
    // A fixed verifier must give this exact challenge, which pins the hash and encoding behind the
    // S256 method used in the authorization address.
    EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // Two fresh pairs are made so the test can check that their states differ.
    const PkceAndState a = new_pkce_and_state(), b = new_pkce_and_state();
    // 86 characters lies inside PKCE's allowed verifier length of 43 to 128.
    EXPECT_EQ(a.verifier.size(), 86u);
    EXPECT_EQ(a.challenge, pkce_challenge(a.verifier));
    EXPECT_EQ(a.state.size(), 43u);
    EXPECT_NE(a.state, b.state);
    // The verifier uses only the URL-safe base64 alphabet, with no '=' padding and no '+' or '/'.
    EXPECT_EQ(a.verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
}

TEST(GoogleOAuth, TheAuthorizationAddressExactly) {
    GoogleConfig config{"1-abc.apps.googleusercontent.com", "GOCSPX-x", "https://accounts.example", "", ""};
    // The redirect address is percent-encoded, the two scopes are joined by '+', and offline
    // access with forced consent is asked for so that Google returns a refresh token.
    EXPECT_EQ(authorization_url(config, "http://127.0.0.1:5123", "CHALLENGE-_x", "STATE_-y"),
              "https://accounts.example/o/oauth2/v2/auth?client_id=1-abc.apps.googleusercontent.com"
              "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5123&response_type=code"
              "&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fdrive.appdata+https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fuserinfo.email"
              "&code_challenge=CHALLENGE-_x&code_challenge_method=S256&access_type=offline&prompt=consent&state=STATE_-y");
    // The scope constant holds two scopes of 45 and 46 characters joined by one space: 45 + 1 + 46
    // = 92.
    EXPECT_EQ(std::string(kGoogleScopes).size(), 92u);
}

TEST(GoogleOAuth, RejectedTokenRequestTexts) {
    // Each case gives an HTTP status, a response body, the operation named in the text, and the
    // exact message expected.
    struct Case {
        long status;
        std::string body;
        const char* op;
        std::string text;
    };
    // The message is built as the operation, then the error code if there is exactly one string
    // code, then the status with its reason phrase, then a known explanation, the
    // error_description, or a fallback. Duplicate or non-string codes are dropped. Non-JSON bodies
    // and unknown statuses such as 599 still give a full sentence.
    const std::vector<Case> cases = {
        {400, R"({"error":"invalid_grant","error_description":"Bad Request"})", "sign-in",
         "Google sign-in failed (invalid_grant, HTTP 400 Bad Request): The sign-in code expired or was already used. Please try signing in again."},
        {400, R"({"error":"invalid_grant"})", "token refresh",
         "Google token refresh failed (invalid_grant, HTTP 400 Bad Request): The sign-in code expired or was already used. Please try signing in again."},
        {401, R"({"error":"invalid_client"})", "sign-in",
         "Google sign-in failed (invalid_client, HTTP 401 Unauthorized): The configured Google OAuth client ID is invalid or has been deleted."},
        {400, R"({"error":"invalid_request","error_description":"client_secret is missing."})", "sign-in",
         "Google sign-in failed (invalid_request, HTTP 400 Bad Request): This client ID belongs to a confidential web app. "
         "Create a Google OAuth client of type Desktop app and replace GOOGLE_CLIENT_ID; do not add a client secret to this desktop app."},
        {400, R"({"error":"invalid_request","error_description":"Missing code."})", "sign-in",
         "Google sign-in failed (invalid_request, HTTP 400 Bad Request): Missing code."},
        {400, R"({"error":"invalid_request"})", "sign-in",
         "Google sign-in failed (invalid_request, HTTP 400 Bad Request): No additional details were returned by Google."},
        {401, R"({"error":"unauthorized_client","error_description":"x"})", "sign-in",
         "Google sign-in failed (unauthorized_client, HTTP 401 Unauthorized): This Google OAuth client is not permitted to use "
         "Google Drive backup. Enable the Drive API and the app-data scope for this client."},
        {400, R"({"error":"redirect_uri_mismatch"})", "sign-in",
         "Google sign-in failed (redirect_uri_mismatch, HTTP 400 Bad Request): The Google OAuth client must be configured as a "
         "Desktop app, or allow this app's loopback callback."},
        {403, R"({"error":"access_denied","error_description":"Nope."})", "sign-in",
         "Google sign-in failed (access_denied, HTTP 403 Forbidden): Nope."},
        {500, "<html>oops</html>", "token refresh",
         "Google token refresh failed (HTTP 500 Internal Server Error): No additional details were returned by Google."},
        {400, R"({"error_description":"Only details."})", "sign-in", "Google sign-in failed (HTTP 400 Bad Request): Only details."},
        {400, R"({"error":"invalid_grant","error":"x"})", "sign-in",
         "Google sign-in failed (HTTP 400 Bad Request): No additional details were returned by Google."},
        {400, R"({"error":7})", "sign-in", "Google sign-in failed (HTTP 400 Bad Request): No additional details were returned by Google."},
        {599, "", "sign-in", "Google sign-in failed (HTTP 599 <unknown status code>): No additional details were returned by Google."},
    };
    for (const auto& c : cases) {
        // Labels a failure with the body under test, so a failing row can be identified within the
        // loop.
        SCOPED_TRACE(c.body);
        EXPECT_EQ(google_oauth_error_message(c.status, c.body, c.op), c.text);
    }
}

// The callback listener, fed by raw connections from a thread of its own.
TEST(OAuthCallback, WhichConnectionsEndTheWaitAndWhatTheBrowserSees) {
    const std::string S = "the-state";
    // The tail of a request line plus a Host header and the blank line that ends the headers,
    // appended after each request target below.
    const std::string line = " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    struct Case {
        const char* name;
        std::vector<std::string> connections;  // sent in order; "" connects and closes
        std::string outcome;                   // "code:X" or the error text
    };
    // Only a GET that carries the expected state, where the last state wins if repeated, ends the
    // wait, with either its code or a refusal. A wrong state also ends it. A favicon request, an
    // empty connection, a request without state, or garbage is answered and the wait goes on.
    const std::vector<Case> cases = {
        {"right state and code", {"GET /?state=the-state&code=4%2Fabc&scope=x" + line}, "code:4/abc"},
        {"changed state", {"GET /?state=the-statf&code=C" + line}, "Google sign-in validation failed"},
        {"state twice, the later one counts", {"GET /?state=x&state=the-state&code=C" + line}, "code:C"},
        {"state twice, the later one wrong", {"GET /?state=the-state&state=x&code=C" + line},
         "Google sign-in validation failed"},
        {"refusal", {"GET /?error=access_denied&state=the-state" + line}, "Google sign-in was cancelled or denied"},
        {"favicon first", {"GET /favicon.ico" + line, "GET /?state=the-state&code=C" + line}, "code:C"},
        {"empty connection first", {"", "GET /?state=the-state&code=C" + line}, "code:C"},
        {"no state at all, then the redirect", {"GET /?code=C1" + line, "GET /?state=the-state&code=C2" + line}, "code:C2"},
        {"garbage, then nothing", {"\x01\x02\r\n", "GET /favicon.ico" + line}, "Google sign-in timed out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new listener for every case, because each wait closes its listener when it ends.
        auto listener = platform::LoopbackListener::bind();
        ASSERT_TRUE(listener.ok());
        const int port = listener->port();
        std::vector<std::string> pages;
        // Plays the browser on its own thread, since the wait blocks this one. Each reply is
        // stored in pages, which is read only after the join.
        std::thread browser([&] {
            for (const auto& bytes : c.connections) pages.push_back(test::raw_exchange(port, bytes));
        });
        // A 1.5-second deadline keeps the "garbage, then nothing" case short, because that case
        // ends only by timing out.
        auto callback = wait_for_oauth_callback(*listener, S, std::chrono::steady_clock::now() + 1500ms, nullptr);
        if (callback) {
            EXPECT_EQ("code:" + callback->code, c.outcome);
            // On success the wait hands back the browser's connection still open. Answering it
            // here is what makes the last page the success page and lets the browser thread
            // finish.
            answer_browser(callback->browser, callback_success_answer());
        } else {
            EXPECT_EQ(callback.error(), c.outcome);
        }
        // Joined before pages is read, so every exchange has finished writing its reply.
        browser.join();
        // Whatever the outcome, the listener is closed once the wait ends.
        EXPECT_FALSE(listener->is_open());
        // Every page shown before the end is a failure page; the last one tells the outcome.
        ASSERT_EQ(pages.size(), c.connections.size());
        // The loop stops one short of the last page, which is checked separately below.
        for (size_t i = 0; i + 1 < pages.size(); ++i) {
            // Only connections that start a GET are required to get a 400 page. Empty and garbage
            // connections may be closed without any page.
            if (!c.connections[i].empty() && c.connections[i][0] == 'G') {
                EXPECT_EQ(pages[i].rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << pages[i];
            }
        }
        if (callback) {
            EXPECT_EQ(pages.back(), "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<h1>VuvezUdodaz connected</h1><p>You can return to the app.</p>");
            // The 44 bytes of status line and headers plus a 63-byte body give 107, so no extra
            // bytes trail the page.
            EXPECT_EQ(pages.back().size(), 107u);
        } else if (c.outcome != "Google sign-in timed out") {
            EXPECT_EQ(pages.back().rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << pages.back();
        }
    }
}

TEST(OAuthCallback, AConnectionThatSendsNothingCannotHoldTheWait) {
    // The listener must not stay blocked on a connection that never sends a byte.
    auto listener = platform::LoopbackListener::bind();
    ASSERT_TRUE(listener.ok());
    const int port = listener->port();
    std::thread browser([&] {
        // Opens a connection and stays silent; then the real redirect comes.
        const int fd = test::connect_loopback(port);
        // The pause makes sure the silent connection is queued ahead of the real redirect.
        std::this_thread::sleep_for(100ms);
        test::raw_exchange(port, "GET /?state=S&code=C HTTP/1.1\r\n\r\n");
        ::close(fd);
    });
    // The redirect must still be found while the silent connection is held open on the browser
    // thread.
    auto callback = wait_for_oauth_callback(*listener, "S", std::chrono::steady_clock::now() + 10s, nullptr);
    ASSERT_TRUE(callback.ok()) << callback.error();
    EXPECT_EQ(callback->code, "C");
    // Answering the browser lets raw_exchange on the browser thread return, so the join below
    // cannot hang.
    answer_browser(callback->browser, callback_success_answer());
    browser.join();
}

// Idle local connections, kept queued by another process, neither outlast
// the sign-in's limit nor delay the browser's redirect.
TEST(OAuthCallback, IdleConnectionsNeitherHoldTheWaitNorDelayTheRedirect) {
    struct Case {
        const char* name;
        bool redirect;  // the browser's redirect comes after the idle connections
        std::chrono::milliseconds limit;
    };
    // With no redirect, the 1-second limit must still end the wait despite eight queued idle
    // connections. With a redirect queued behind them, the code must come back in under 2 seconds
    // even though the limit is 20 seconds.
    for (const auto& c : {Case{"the limit ends the wait", false, 1000ms}, Case{"the redirect is taken at once", true, 20s}}) {
        SCOPED_TRACE(c.name);
        auto listener = platform::LoopbackListener::bind();
        ASSERT_TRUE(listener.ok());
        const int port = listener->port();
        // done tells the idle threads to stop reconnecting, and connected counts how many
        // connections they have opened so far.
        std::atomic<bool> done{false};
        std::atomic<int> connected{0};
        // Eight connections that stay silent, each opened again once it is closed.
        std::vector<std::thread> idlers;
        // Eight threads each keep one silent connection open at a time and reconnect whenever the
        // listener drops it.
        for (int i = 0; i < 8; ++i) {
            idlers.emplace_back([&] {
                while (!done) {
                    const int fd = test::connect_loopback(port);
                    // Once the listener is closed, connecting fails and the thread ends.
                    if (fd < 0) break;
                    ++connected;
                    // Silent until the listener closes it. A connection the
                    // kernel completed just as the listener closed is never
                    // reset (this side sends nothing), so the wait also ends
                    // once the case is over.
                    timeval tick{0, 100'000};
                    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
                    // The 100 ms receive timeout turns the blocking read into a poll, so done is
                    // checked at least every tenth of a second.
                    char byte;
                    while (::recv(fd, &byte, 1, 0) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !done) {
                    }
                    ::close(fd);
                }
            });
        }
        // The browser's redirect comes behind all eight.
        if (!test::wait_until([&] { return connected >= 8; })) {
            // The idle threads are stopped and joined before FAIL returns, because destroying a
            // joinable std::thread terminates the program.
            done = true;
            for (auto& t : idlers) t.join();
            FAIL() << "the idle connections never connected";
        }
        // The browser thread is started even when it sends nothing, so both cases share the same
        // join.
        std::thread browser([&] {
            if (c.redirect) test::raw_exchange(port, "GET /?state=S&code=C HTTP/1.1\r\n\r\n");
        });
        const auto started = std::chrono::steady_clock::now();
        auto callback = wait_for_oauth_callback(*listener, "S", started + c.limit, nullptr);
        const auto waited = std::chrono::steady_clock::now() - started;
        if (c.redirect) {
            ASSERT_TRUE(callback.ok()) << callback.error();
            EXPECT_EQ(callback->code, "C");
            // Well inside one idle connection's own three-second bound.
            EXPECT_LT(waited, 2s);
            answer_browser(callback->browser, callback_success_answer());
        } else {
            EXPECT_EQ(callback.error(), "Google sign-in timed out");
            // One second of slack over the limit allows for scheduling on a loaded machine.
            EXPECT_LT(waited, c.limit + 1s);
        }
        // Setting done first lets every idle thread leave its receive loop, so the joins below can
        // finish.
        done = true;
        browser.join();
        for (auto& t : idlers) t.join();
    }
}

TEST(OAuthCallback, TimesOutAndClosesTheListener) {
    auto listener = platform::LoopbackListener::bind();
    ASSERT_TRUE(listener.ok());
    const int port = listener->port();
    const auto started = std::chrono::steady_clock::now();
    auto callback = wait_for_oauth_callback(*listener, "S", started + 300ms, nullptr);
    EXPECT_EQ(callback.error(), "Google sign-in timed out");
    // The timeout is not reported before the deadline has passed.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    // Nobody listens on the port any more.
    EXPECT_EQ(test::connect_loopback(port), -1);
}

TEST_F(SignInTest, ConsentStoresTheTokenAndTheAddressSealedAndPrivate) {
    // The account address that the fake's userinfo endpoint reports for this sign-in.
    google.set_account("writer@example.com");
    ASSERT_EQ(shown(sign_in()), "true");
    // gtest evaluates the streamed message only when the check fails, so indexing the first
    // violation happens only when the list is non-empty.
    EXPECT_TRUE(google.violations().empty()) << google.violations()[0];

    // The token request carried the code, the verifier and the same redirect address.
    auto auth = google.requests_to("/o/oauth2/v2/auth");
    auto token = google.requests_to("/token");
    ASSERT_EQ(auth.size(), 1u);
    ASSERT_EQ(token.size(), 1u);
    // Both decoders keep field order, so the indexes below rely on the order of fields in each
    // request.
    const auto query = platform::form_decode_pairs(auth[0].query);
    const auto body = platform::form_decode_pairs(token[0].body);
    // In the authorization query, index 1 is redirect_uri, after client_id. The token body must
    // send the same pair at index 4.
    EXPECT_EQ(body[4], query[1]);  // redirect_uri
    // Hashing the verifier sent to /token must reproduce the challenge sent at index 4 of the
    // query, proving both came from one PKCE pair.
    EXPECT_EQ(pkce_challenge(body[3].second), query[4].second);
    // The userinfo request is authorized with the access token that the fake issued, which begins
    // with "ya29.".
    EXPECT_EQ(google.requests_to("/oauth2/v2/userinfo")[0].authorization.rfind("Bearer ya29.", 0), 0u);

    // The browser was told it worked, after the token was stored.
    ASSERT_EQ(browser.callback_pages().size(), 1u);
    EXPECT_EQ(browser.callback_pages()[0].rfind("HTTP/1.1 200 OK", 0), 0u);

    EXPECT_EQ(read_account_email(env), "writer@example.com");
    EXPECT_EQ(shown(google_drive_connected(env)), "true");
    // Both connection files are readable only by their owner, and neither plainly contains the
    // token's marker or the address, so they are stored sealed.
    for (const char* name : {kTokenFileName, kEmailFileName}) {
        struct stat info {};
        ASSERT_EQ(::stat(file(name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
        const std::string sealed = test::read_text(file(name));
        EXPECT_EQ(sealed.find("refresh"), std::string::npos);
        EXPECT_EQ(sealed.find("writer"), std::string::npos);
    }
    struct stat folder {};
    ASSERT_EQ(::stat(env.data_dir.c_str(), &folder), 0);
    // The data folder itself is private to its owner as well.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

TEST_F(SignInTest, RefusalWrongStateAndSilence) {
    struct Case {
        Consent consent;
        std::string error;
        bool browser_sees_failure;
    };
    // Refusal and a wrong state get a 400 page in the browser. Silence means the browser never
    // reaches the callback, so it has no page to check.
    const std::vector<Case> cases = {
        {Consent::refuse, "Google sign-in was cancelled or denied", true},
        {Consent::wrong_state, "Google sign-in validation failed", true},
        {Consent::silence, "Google sign-in timed out", false},
    };
    // Keeps the silent case short: its wait ends only at this limit.
    config.sign_in_time_limit = 300ms;
    for (const auto& c : cases) {
        // A new fake browser for each case, so callback pages do not pile up across cases.
        test::FakeBrowser fresh_browser;
        google.set_consent(c.consent);
        Answer a = sign_in_google_drive(env, config, &fresh_browser);
        fresh_browser.wait();
        EXPECT_EQ(shown(a), "error: " + c.error);
        EXPECT_FALSE(exists(kTokenFileName));
        // In every case the sign-in ends before any token exchange is attempted.
        EXPECT_TRUE(google.requests_to("/token").empty());
        const auto pages = fresh_browser.callback_pages();
        if (c.browser_sees_failure) {
            ASSERT_EQ(pages.size(), 1u);
            EXPECT_EQ(pages[0].rfind("HTTP/1.1 400 Bad Request", 0), 0u);
        }
    }
}

TEST_F(SignInTest, FailedExchangesKeepTheOldConnectionAndTellTheBrowser) {
    connect_as("old@example.com");
    const std::string old_token = *read_refresh_token(env);
    struct Case {
        FakeAnswer answer;
        std::string error;
    };
    // The cases cover a refused grant, a server error, a body that is not JSON, a duplicate
    // access_token key, and a success that lacks the refresh token. Each must fail without
    // replacing the stored connection.
    const std::vector<Case> cases = {
        {{400, R"({"error":"invalid_grant","error_description":"Bad Request"})"},
         "Google sign-in failed (invalid_grant, HTTP 400 Bad Request): The sign-in code expired or was already used. Please try signing in again."},
        {{500, "Service Unavailable", "text/plain"},
         "Google sign-in failed (HTTP 500 Internal Server Error): No additional details were returned by Google."},
        {{200, "not json", "text/plain"}, "error decoding response body: "},
        {{200, R"({"access_token":"a","access_token":"b","refresh_token":"r"})"}, "error decoding response body: "},
        {{200, R"({"access_token":"a","expires_in":3599})"}, "Google did not return a refresh token"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.body);
        test::FakeBrowser fresh_browser;
        google.script("token", c.answer);
        Answer a = sign_in_google_drive(env, config, &fresh_browser);
        fresh_browser.wait();
        ASSERT_FALSE(a.ok());
        // Only the prefix is compared, because decoding errors go on with the parser's own
        // details.
        EXPECT_EQ(a.error().substr(0, c.error.size()), c.error);
        // The earlier connection's token survives every failed exchange.
        EXPECT_EQ(*read_refresh_token(env), old_token);
        ASSERT_EQ(fresh_browser.callback_pages().size(), 1u);
        // The browser is answered only after the exchange, so it sees the failure page.
        EXPECT_EQ(fresh_browser.callback_pages()[0].rfind("HTTP/1.1 400 Bad Request", 0), 0u);
    }
}

TEST_F(SignInTest, ATokenRedirectIsRefusedAndItsTargetSeesNothing) {
    test::FakeGoogle elsewhere;
    // The fake answers the token request with a redirect to a second fake server's /token.
    google.script("token", {302, "", "text/html", elsewhere.url() + "/token"});
    EXPECT_EQ(shown(sign_in()),
              "error: Google sign-in failed (HTTP 302 Found): No additional details were returned by Google.");
    // The redirect is not followed, so the code and verifier never reach the other server.
    EXPECT_TRUE(elsewhere.requests().empty());
    EXPECT_FALSE(exists(kTokenFileName));
}

TEST_F(SignInTest, UnidentifiedAccountKeepsTheTokenWithoutAnAddress) {
    google.script("userinfo", {403, R"({"error":{"code":403}})"});
    EXPECT_EQ(shown(sign_in()), "error: Could not identify the signed-in Google account");
    // The token is already stored when the address lookup fails, so the app is connected but has
    // no address.
    EXPECT_TRUE(exists(kTokenFileName));
    EXPECT_FALSE(exists(kEmailFileName));
    EXPECT_EQ(shown(google_drive_connected(env)), "true");
    // The browser was already told it is connected: it is.
    EXPECT_EQ(browser.callback_pages()[0].rfind("HTTP/1.1 200 OK", 0), 0u);

    // A userinfo answer without an email field fails while decoding, naming the missing field.
    google.script("userinfo", {200, R"({"id":"1"})"});
    test::FakeBrowser again;
    Answer a = sign_in_google_drive(env, config, &again);
    again.wait();
    EXPECT_EQ(a.error().rfind("error decoding response body: missing field `email`", 0), 0u) << a.error();
}

// x2, then x1 with an edit, then x2 again while Google cannot say who signed
// in: the address of x1 is gone with x1's token, the sync refuses until the
// account is known, and x2's older copy never replaces the edit.
TEST_F(SignInTest, ANewSignInNeverKeepsTheOldAccountsAddress) {
    // Builds a sealed book b1 with the given text, in the same record shape that a library file
    // holds.
    auto sealed_book = [](const std::string& text) {
        Json record = {{"book", {{"id", "b1"}, {"title", "One"}, {"text", text}}}, {"settings", Json::object()}};
        return storage::envelope_to_json(*storage::seal_envelope(record.dump()));
    };
    // Signs in as the given account through a new fake browser and returns the sign-in's answer.
    auto as = [&](const std::string& email) {
        google.set_account(email);
        test::FakeBrowser b;
        Answer a = sign_in_google_drive(env, config, &b);
        b.wait();
        return a;
    };
    // Creates the library folder, so the book file can be written before any sync runs.
    ASSERT_TRUE(storage::prepare_storage(env).ok());
    const auto book_file = storage::library_folder(env) / "b1.zpb";
    const std::string v0 = sealed_book("v0"), v1 = sealed_book("v0 v1");
    test::write_text(book_file, v0);
    // Under x2, v0 is uploaded. Then, after disconnecting, x1 gets v0 and later the edit v1, so
    // x2's Drive is left holding only the older copy.
    ASSERT_EQ(shown(as("x2@example.com")), "true");
    ASSERT_TRUE(sync_library_with_drive(env, config).ok());
    ASSERT_TRUE(disconnect_google_drive(env, config).ok());
    ASSERT_EQ(shown(as("x1@example.com")), "true");
    ASSERT_TRUE(sync_library_with_drive(env, config).ok());
    test::write_text(book_file, v1);
    ASSERT_TRUE(sync_library_with_drive(env, config).ok());

    // Corrupts the stored token, then signs in again as x2 while userinfo fails, so the new token
    // has no address to pair with.
    test::write_text(file(kTokenFileName), "unreadable");
    google.script("userinfo", {500, "{}"});
    EXPECT_EQ(shown(as("x2@example.com")), "error: Could not identify the signed-in Google account");
    // The x1 address is removed along with x1's token rather than being kept for the new token.
    EXPECT_EQ(read_account_email(env), std::nullopt);
    // The Drive lookup fails as well, so the address stays unknown.
    google.script("about", {500, "{}"});
    EXPECT_EQ(shown(google_drive_account_email(env, config)), "null");
    // Scripted again because the sync below makes its own account lookup.
    google.script("about", {500, "{}"});
    // With the account unknown, the sync refuses, and the local edit is left as it was.
    EXPECT_EQ(sync_library_with_drive(env, config).error(), "Could not identify the signed-in Google account");
    EXPECT_EQ(test::read_text(book_file), v1);

    // Once Google names the account, x2's older copy takes the edit.
    EXPECT_EQ(shown(google_drive_account_email(env, config)), "\"x2@example.com\"");
    // Now known as x2, the earlier agreement under x2 marks v1 as a local edit, so it is uploaded
    // rather than replaced by x2's v0.
    ASSERT_TRUE(sync_library_with_drive(env, config).ok());
    EXPECT_EQ(test::read_text(book_file), v1);
    EXPECT_EQ(google.drive_files("x2@example.com")[0].content, v1);
}

TEST(GoogleConfigTest, ThePlaceholderClientIsNotConfigured) {
    const std::string id = "000000000000-00000000000000000000000000000000.apps.googleusercontent.com";
    const std::string secret = "GOCSPX-0000000000000000000000000000";
    struct Case {
        std::string id, secret;
        bool configured;
    };
    // Only the fake's own id and secret together count as configured. A placeholder id, a
    // placeholder secret, or an empty id each leave sign-in unconfigured.
    for (const auto& c : {Case{id, secret, false}, Case{id, test::kFakeClientSecret, false},
                          Case{test::kFakeClientId, secret, false}, Case{test::kFakeClientId, test::kFakeClientSecret, true},
                          Case{"", test::kFakeClientSecret, false}}) {
        SCOPED_TRACE(c.id + " " + c.secret);
        GoogleConfig config;
        config.client_id = c.id;
        config.client_secret = c.secret;
        EXPECT_EQ(google_sign_in_configured(config), c.configured);
    }
}

TEST_F(SignInTest, ThePlaceholderClientOpensNothing) {
    config.client_id = "000000000000-00000000000000000000000000000000.apps.googleusercontent.com";
    // The check happens before anything else, so no browser is opened and no request is made.
    EXPECT_EQ(shown(sign_in_google_drive(env, config, &browser)), "error: Google sign-in is not configured in this build.");
    EXPECT_TRUE(browser.opened().empty());
    EXPECT_TRUE(google.requests().empty());
}

TEST_F(SignInTest, TheBrowserThatCannotOpenEndsTheSignIn) {
    browser.set_failure("Could not open the system browser: No application is registered");
    // The browser's error becomes the sign-in's answer, and Google is never contacted.
    EXPECT_EQ(shown(sign_in()), "error: Could not open the system browser: No application is registered");
    EXPECT_TRUE(google.requests().empty());
}

TEST_F(SignInTest, RefreshAsksGoogleEachTimeAndNeverWhenNotConnected) {
    auto client = platform::HttpClient::create();
    ASSERT_TRUE(client.ok());
    // Without a stored refresh token, the refresh fails before sending anything.
    EXPECT_EQ(refresh_access_token(*client, env, config).error(), "Google Drive is not connected");
    EXPECT_TRUE(google.requests().empty());

    const std::string token = google.issue_refresh_token("a@example.com");
    ASSERT_TRUE(write_refresh_token(env, token).ok());
    auto first = refresh_access_token(*client, env, config);
    auto second = refresh_access_token(*client, env, config);
    ASSERT_TRUE(first.ok() && second.ok());
    // Each call makes a new /token request, and the fake hands out a different access token each
    // time, so nothing is cached.
    EXPECT_NE(*first, *second);
    const auto requests = google.requests_to("/token");
    ASSERT_EQ(requests.size(), 2u);
    // The refresh body lists, in order, client_id, client_secret, refresh_token and grant_type,
    // each form-encoded.
    EXPECT_EQ(requests[0].body, "client_id=" + platform::form_encode(test::kFakeClientId) + "&client_secret=" +
                                    platform::form_encode(test::kFakeClientSecret) + "&refresh_token=" +
                                    platform::form_encode(token) + "&grant_type=refresh_token");
    EXPECT_TRUE(google.violations().empty());

    // A new refresh token in a refresh answer is ignored, and the stored one is kept.
    google.script("token", {200, R"({"access_token":"new","refresh_token":"replacement"})"});
    EXPECT_EQ(*refresh_access_token(*client, env, config), "new");
    EXPECT_EQ(*read_refresh_token(env), token);  // never replaced

    // A revoked or expired refresh token gives the same invalid_grant explanation that sign-in
    // uses.
    google.script("token", {400, R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})"});
    EXPECT_EQ(refresh_access_token(*client, env, config).error(),
              "Google token refresh failed (invalid_grant, HTTP 400 Bad Request): The sign-in code expired or was already used. Please try signing in again.");
}

TEST_F(SignInTest, AccountAddressFromTheFileOrFromDrive) {
    // Not connected and no address: null, no request.
    EXPECT_EQ(shown(google_drive_account_email(env, config)), "null");
    EXPECT_TRUE(google.requests().empty());

    connect_as("drive@example.com");
    // With no address file, the address is asked of Drive's about endpoint, requesting only
    // user(emailAddress), and then saved.
    EXPECT_EQ(shown(google_drive_account_email(env, config)), "\"drive@example.com\"");
    ASSERT_EQ(google.requests_to("/drive/v3/about").size(), 1u);
    EXPECT_EQ(google.requests_to("/drive/v3/about")[0].query, "fields=user%28emailAddress%29");
    EXPECT_EQ(read_account_email(env), "drive@example.com");

    // The requests are cleared so the next lookup can be shown to read the saved file without
    // asking Google.
    google.clear_requests();
    EXPECT_EQ(shown(google_drive_account_email(env, config)), "\"drive@example.com\"");
    EXPECT_TRUE(google.requests().empty());

    // With the file gone, each bad answer gives null and writes no address file: a refusal, a
    // missing field, an empty address, or a body that is not an object.
    std::filesystem::remove(file(kEmailFileName));
    for (const FakeAnswer& answer : {FakeAnswer{403, R"({"error":{"message":"no"}})"}, FakeAnswer{200, R"({"user":{}})"},
                                     FakeAnswer{200, R"({"user":{"emailAddress":""}})"}, FakeAnswer{200, "[]"}}) {
        SCOPED_TRACE(answer.body);
        google.script("about", answer);
        EXPECT_EQ(shown(google_drive_account_email(env, config)), "null");
        EXPECT_FALSE(exists(kEmailFileName));
    }
    // A Google slower than the look-up's bound: null, and the next look-up asks again.
    config.account_lookup_request_limit = 200ms;
    google.script("about", FakeAnswer::delayed(2s));
    EXPECT_EQ(shown(google_drive_account_email(env, config)), "null");
    EXPECT_FALSE(exists(kEmailFileName));
    EXPECT_EQ(shown(google_drive_account_email(env, config)), "\"drive@example.com\"");
}

TEST_F(SignInTest, DisconnectRevokesThenRemovesBothFiles) {
    const char* notified = "\"Google Drive disconnected.\"";
    const char* unnotified =
        "\"Google Drive disconnected from VuvezUdodaz. Google could not be notified, so you may also revoke VuvezUdodaz "
        "in your Google Account permissions.\"";
    struct Case {
        const char* name;
        std::optional<FakeAnswer> revoke;  // nothing: the fake's own answer
        bool reachable;
        const char* answer;
    };
    // Only a revocation that Google accepts gives the plain message. A refusal, a redirect or an
    // unreachable server give the longer one. In all four cases both files are removed.
    const std::vector<Case> cases = {
        {"revoked", std::nullopt, true, notified},
        {"revocation refused", FakeAnswer{400, R"({"error":"invalid_token"})"}, true, unnotified},
        {"revocation redirected", FakeAnswer{302, "", "text/html", "http://127.0.0.1:1/revoke"}, true, unnotified},
        {"Google unreachable", std::nullopt, false, unnotified},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string token = google.issue_refresh_token("a@example.com");
        ASSERT_TRUE(write_refresh_token(env, token).ok());
        ASSERT_TRUE(write_account_email(env, "a@example.com").ok());
        if (c.revoke) google.script("revoke", *c.revoke);
        GoogleConfig target = config;
        // Port 1 on loopback normally has no listener, so the revocation cannot connect.
        if (!c.reachable) target.oauth_url = "http://127.0.0.1:1";
        EXPECT_EQ(shown(disconnect_google_drive(env, target)), c.answer);
        EXPECT_FALSE(exists(kTokenFileName));
        EXPECT_FALSE(exists(kEmailFileName));
        // The fake's revocation record is checked only in the case where its own revoke endpoint
        // answered.
        if (!c.revoke && c.reachable) {
            EXPECT_TRUE(google.is_revoked(token));
        }
    }
    // Revocation is sent as a form-encoded POST body.
    EXPECT_EQ(google.requests_to("/revoke")[0].content_type, "application/x-www-form-urlencoded");

    // Not connected: nothing is sent; a stray address file goes too.
    google.clear_requests();
    // Only an address file is left, with no token, so nothing needs revoking. Disconnecting still
    // removes the address file and reports success.
    ASSERT_TRUE(write_account_email(env, "a@example.com").ok());
    EXPECT_EQ(shown(disconnect_google_drive(env, config)), notified);
    EXPECT_FALSE(exists(kEmailFileName));
    EXPECT_TRUE(google.requests().empty());

    // A token "file" that is a folder cannot be removed.
    std::filesystem::create_directory(file(kTokenFileName));
    // A folder in place of the token file cannot be removed as a file, and the OS error text is
    // passed through in the answer.
    Answer a = disconnect_google_drive(env, config);
    EXPECT_EQ(shown(a), "error: Could not remove the Google Drive connection: Is a directory (os error 21)");
}

// Through the router on the pool: the window's other commands are answered while a sign-in waits.
TEST_F(SignInTest, OtherCommandsAreAnsweredWhileASignInWaits) {
    // Four workers, so a sign-in that blocks one of them leaves others free for the remaining
    // commands.
    TaskPool pool(4);
    Services services;
    services.data_dir = env.data_dir;
    services.pool = &pool;
    config.sign_in_time_limit = 3s;
    services.google = &config;
    services.browser = &browser;
    google.set_consent(Consent::silence);

    // Sends a command through the router and returns a future that the router's reply callback
    // fulfils. The EXPECT_TRUE checks that the name was accepted.
    auto call = [&](const std::string& name) {
        auto promise = std::make_shared<std::promise<Answer>>();
        auto future = promise->get_future();
        CommandCall c;
        c.name = name;
        EXPECT_TRUE(invoke_handler(c, services, [promise](Answer a) { promise->set_value(std::move(a)); }));
        return future;
    };
    // With consent withheld, this sign-in holds a worker until its 3-second limit.
    auto waiting = call("sign_in_google_drive");
    // Wait until the browser was sent to Google, so the sign-in is surely waiting.
    ASSERT_TRUE(test::wait_until([&] { return !google.requests().empty(); })) << "the browser was never sent to Google";
    // Exactly one request, the browser's visit to the consent page, reaches Google before the
    // other commands are sent.
    ASSERT_EQ(google.requests().size(), 1u);
    // A second sign-in is answered at once with a refusal instead of starting another wait.
    auto second = call("sign_in_google_drive");
    auto configured = call("storage_configured");
    auto connected = call("google_drive_connected");
    ASSERT_EQ(configured.wait_for(test::kBusyMachineBound), std::future_status::ready) << "storage_configured waited behind the sign-in";
    EXPECT_EQ(shown(configured.get()), "true");
    // No token is stored yet while the first sign-in waits, so the connection reads as false.
    EXPECT_EQ(shown(connected.get()), "false");
    EXPECT_EQ(shown(second.get()),
              "error: A Google sign-in is already waiting in the browser. Finish it there, or wait until it times out.");
    // wait_for(0s) shows the first sign-in is still pending after the other answers have come
    // back.
    EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout);
    EXPECT_EQ(shown(waiting.get()), "error: Google sign-in timed out");

    // Consent this time, through the router.
    google.set_consent(Consent::grant);
    // No account was set in this test, so the address is the fake's default account.
    EXPECT_EQ(shown(call("sign_in_google_drive").get()), "true");
    EXPECT_EQ(shown(call("google_drive_account_email").get()), "\"author@example.com\"");
    EXPECT_EQ(shown(call("disconnect_google_drive").get()), "\"Google Drive disconnected.\"");
    // Waits for the fake browser to finish so that none of its work outlives the test.
    browser.wait();
}

}  // namespace
}  // namespace zp::drive
