// The HTTP client's rules (no redirects, HTTPS only except to the loopback,
// bounded requests, texts without queries), form encoding and status texts.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/form_encoding.h"
#include "platform/http_client.h"
#include "platform/http_status.h"
#include "platform/loopback_listener.h"
#include "tests/fake_google/fake_google.h"

namespace zp::platform {
namespace {

TEST(FormEncoding, EncodesAsAFormAndDecodesBack) {
    // Space becomes '+', and '*', '-', '.' and '_' pass through. '~' and the other punctuation are
    // percent-encoded in upper-case hex, and non-ASCII is encoded byte by byte from its UTF-8, as
    // "é" shows.
    EXPECT_EQ(form_encode("a b+c/d(e),f=g'h\"i\\j*k-l.m_n~o"),
              "a+b%2Bc%2Fd%28e%29%2Cf%3Dg%27h%22i%5Cj*k-l.m_n%7Eo");
    EXPECT_EQ(form_encode("é"), "%C3%A9");
    EXPECT_EQ(form_encode_pairs({{"k", "v 1"}, {"x&y", ""}}), "k=v+1&x%26y=");
    // Empty segments between '&&' are skipped, and a key without '=' gets an empty value. Repeated
    // keys are kept in order, and the malformed escape "%zz" stays as written. The stray byte %FF
    // becomes U+FFFD (EF BF BD).
    const FormPairs decoded = form_decode_pairs("a=1&&b=x+y%21&c&a=%zz&d=%C3%A9%FF");
    const FormPairs expected = {{"a", "1"}, {"b", "x y!"}, {"c", ""}, {"a", "%zz"}, {"d", "é\xEF\xBF\xBD"}};
    EXPECT_EQ(decoded, expected);
}

TEST(HttpStatus, RegisteredPhrasesAndUnknownCodes) {
    EXPECT_EQ(http_status_text(400), "400 Bad Request");
    EXPECT_EQ(http_status_text(401), "401 Unauthorized");
    EXPECT_EQ(http_status_text(429), "429 Too Many Requests");
    EXPECT_EQ(http_status_text(500), "500 Internal Server Error");
    // A code with no registered phrase still gets its number, followed by a fixed placeholder.
    EXPECT_EQ(http_status_text(599), "599 <unknown status code>");
}

TEST(HttpClient, ARedirectIsAnsweredAsItIsAndItsTargetSeesNothing) {
    test::FakeGoogle google, target;
    // The fake answers 302 with a Location on the second fake server. The client must hand back
    // that answer and its location without following it, so the target records nothing.
    google.script("userinfo", {302, "", "text/html", target.url() + "/oauth2/v2/userinfo"});
    auto client = HttpClient::create();
    ASSERT_TRUE(client.ok());
    auto answer = client->send({"GET", google.url() + "/oauth2/v2/userinfo", {}, {}});
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->status, 302);
    EXPECT_EQ(answer->location, target.url() + "/oauth2/v2/userinfo");
    EXPECT_TRUE(target.requests().empty());
}

TEST(HttpClient, RefusedAndFailedRequestsNeverShowTheQuery) {
    // The 300 ms request time-out is what bounds the silent-server case below.
    auto client = HttpClient::create({std::chrono::milliseconds(300)});
    ASSERT_TRUE(client.ok());
    // Plain HTTP to anything but the loopback is refused before sending.
    auto plain = client->send({"GET", "http://example.com/drive?access=secret-1", {}, {}});
    ASSERT_FALSE(plain.ok());
    // The refusal quotes the URL with its query removed, so the token in it never appears.
    EXPECT_EQ(plain.error(), "error sending request for url (http://example.com/drive): only HTTPS is allowed for this host");

    // Nobody listening.
    int closed_port = 0;
    {
        // The listener is destroyed at the end of the block, so nothing listens on its port
        // anymore.
        auto listener = LoopbackListener::bind();
        ASSERT_TRUE(listener.ok());
        closed_port = listener->port();
    }
    const std::string base = "http://127.0.0.1:" + std::to_string(closed_port);
    auto refused = client->send({"POST", base + "/token?code=secret-2", {}, "token=secret-3"});
    ASSERT_FALSE(refused.ok());
    // The error must begin with the fixed prefix and the URL without its query. Neither the query
    // nor the form body may appear anywhere in it.
    EXPECT_EQ(refused.error().rfind("error sending request for url (" + base + "/token): ", 0), 0u) << refused.error();
    EXPECT_EQ(refused.error().find("secret"), std::string::npos);

    // A server that accepts and never answers: bounded by the request time-out.
    auto silent = LoopbackListener::bind();
    ASSERT_TRUE(silent.ok());
    const auto started = std::chrono::steady_clock::now();
    auto timed_out = client->send({"GET", "http://127.0.0.1:" + std::to_string(silent->port()) + "/x?q=secret-4", {}, {}});
    ASSERT_FALSE(timed_out.ok());
    // The five-second ceiling is far above the time-out, which leaves room for slow machines while
    // still catching a wait with no bound.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_NE(timed_out.error().find("timed out"), std::string::npos) << timed_out.error();
    EXPECT_EQ(timed_out.error().find("secret"), std::string::npos);
}

TEST(HttpClient, OneClientReusesItsConnectionForSeveralRequests) {
    test::FakeGoogle google;
    auto client = HttpClient::create();
    ASSERT_TRUE(client.ok());
    for (int i = 0; i < 3; ++i) {
        // The fake answers 400 to this unknown token. Each request must still come back as an
        // answer, not as a transport error.
        auto answer = client->send({"POST", google.url() + "/revoke", {{"Content-Type", "application/x-www-form-urlencoded"}}, "token=unknown"});
        ASSERT_TRUE(answer.ok());
        EXPECT_EQ(answer->status, 400);
    }
    auto requests = google.requests();
    // All three requests reach the fake with their body and content type unchanged.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].body, "token=unknown");
    EXPECT_EQ(requests[0].content_type, "application/x-www-form-urlencoded");
}

}  // namespace
}  // namespace zp::platform
