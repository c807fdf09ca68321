// The host's end of the bridge: message handling and the close hold.
#include <gtest/gtest.h>

#include "host/bridge_endpoint.h"
#include "platform/utf8.h"

namespace zp {
namespace {

// Members are initialised in declaration order, so services and destroys exist before the bridge
// is built. The destroy callback counts window destroys and returns an empty optional.
struct Endpoint {
    Services services;
    int destroys = 0;
    BridgeEndpoint bridge{services, [this] {
                              ++destroys;
                              return std::optional<std::string>();
                          }};

    // This relies on handle answering before it returns; if no reply was given, parsing the empty
    // text would throw.
    Json send(const std::string& message) {
        std::string reply;
        bridge.handle(message, [&](std::string text) { reply = std::move(text); });
        return Json::parse(reply);
    }
};

TEST(BridgeEndpoint, MalformedMessagesAreAnsweredNotThrown) {
    Endpoint e;
    // Each message fails a different check: empty text, not an object, kind not a text, unknown
    // kind, count not a number, command not a text, and not JSON at all.
    for (const char* message : {"", "[]", "{\"kind\":1}", "{\"kind\":\"other\"}", "{\"kind\":\"listen\",\"count\":\"x\"}",
                                "{\"kind\":\"invoke\",\"command\":5}", "not json"}) {
        SCOPED_TRACE(message);
        Json reply = e.send(message);
        EXPECT_EQ(reply["ok"], false);
        EXPECT_EQ(reply["error"], "malformed bridge message");
    }
}

TEST(BridgeEndpoint, RepliesCarryTextsThatAreNotUtf8) {
    // Each of the two bad bytes becomes its own U+FFFD sequence, so the reply stays valid JSON.
    std::string encoded = BridgeEndpoint::encode(fail("bad name \xff\xfe"));
    Json reply = Json::parse(encoded);
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply["error"], "bad name \xEF\xBF\xBD\xEF\xBF\xBD");
}

// Replies are the JSON library's compact text of {ok, value} or {ok, error}:
// the same bytes for every kind of value, and for texts that are not UTF-8
// their valid parts with U+FFFD in place of each bad sequence.
TEST(BridgeEndpoint, RepliesAreTheCompactJsonOfTheAnswer) {
    const auto library_text = [](const Json& value) {
        // The arguments are compact output (-1), no ASCII escaping and replacement of bad UTF-8.
        return Json{{"ok", true}, {"value", value}}.dump(-1, ' ', false, Json::error_handler_t::replace);
    };
    std::string controls;
    // All 32 control characters are collected into one text, so every escape the library writes is
    // compared.
    for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
    const Json values[] = {
        nullptr, true, false, 0, -12, 3.5, 1e300, 18446744073709551615ULL, "", "plain",
        "quote \" backslash \\ slash / del \x7f " + controls, "caf\u00e9 \u6f22 \U0001F600",
        Json::array(), Json::object(), Json::array({"a", 1, Json::array({Json::object({{"k", "v"}})})}),
        Json::object({{"z", 1}, {"a", Json::array({true, nullptr})}, {"\"key\"\n", "\t"}}),
    };
    for (const auto& value : values) {
        SCOPED_TRACE(value.dump());
        EXPECT_EQ(BridgeEndpoint::encode(Answer(value)), library_text(value));
    }
    // The keys come out as "error" before "ok" because the JSON object sorts its keys.
    EXPECT_EQ(BridgeEndpoint::encode(fail("no \"such\" file\n")), R"({"error":"no \"such\" file\n","ok":false})");

    // Several kinds of invalid UTF-8 are tried, alone and mixed with valid text.
    const std::string bad[] = {"\xff", "a\xc3", "\xe2\x82", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xc0\xaf x \xe2\x28\xa1"};
    for (const auto& text : bad) {
        SCOPED_TRACE(Json(text).dump(-1, ' ', false, Json::error_handler_t::replace));
        // The bad text appears both as a value and as an object key, so keys are repaired too.
        Json reply = Json::parse(BridgeEndpoint::encode(Json::array({text, Json::object({{text, text}})})));
        EXPECT_EQ(reply["value"][0], platform::lossy_utf8(text));
        EXPECT_EQ(reply["value"][1].begin().key(), platform::lossy_utf8(text));
    }
}

TEST(BridgeEndpoint, CloseIsHeldOnlyWhileThePageListensAndOnlyItsTokenCloses) {
    Endpoint e;
    // With no listener, the close is not held and no token is given.
    EXPECT_FALSE(e.bridge.hold_close());
    e.send(R"({"kind":"listen","count":1})");
    auto token = e.bridge.hold_close();
    ASSERT_TRUE(token);
    // A report with no token, or the wrong one, closes nothing.
    e.send(R"({"kind":"close-not-prevented"})");
    e.send(R"({"kind":"close-not-prevented","token":"guess"})");
    EXPECT_EQ(e.destroys, 0);
    e.send(Json{{"kind", "close-not-prevented"}, {"token", *token}}.dump());
    EXPECT_EQ(e.destroys, 1);
    // A token answers one request only.
    e.send(Json{{"kind", "close-not-prevented"}, {"token", *token}}.dump());
    EXPECT_EQ(e.destroys, 1);

    // A replaced page or a dead web process releases the hold.
    e.bridge.page_gone();
    // After page_gone the listeners no longer count, so no hold is given.
    EXPECT_FALSE(e.bridge.hold_close());
}

// A close request counts as untaken until the page's script reports it with
// its token; a report of a later request covers the earlier ones too.
TEST(BridgeEndpoint, CloseRequestsStayUntakenUntilThePageReportsThem) {
    Endpoint e;
    e.send(R"({"kind":"listen","count":1})");
    const auto start = BridgeEndpoint::Clock::now();
    const auto later = start + std::chrono::seconds(5);
    // Before any request there is nothing untaken, and the answer is an empty optional.
    EXPECT_FALSE(e.bridge.close_untaken_since());

    auto first = e.bridge.hold_close(start);
    auto second = e.bridge.hold_close(later);
    ASSERT_TRUE(first && second);
    // With two requests untaken, the earlier time is reported.
    EXPECT_EQ(e.bridge.close_untaken_since(), start);
    for (const char* message : {R"({"kind":"close-taken"})", R"({"kind":"close-taken","token":"guess"})"}) {
        SCOPED_TRACE(message);
        // Reports without a valid token still answer ok, but they change nothing.
        EXPECT_EQ(e.send(message)["ok"], true);
        EXPECT_EQ(e.bridge.close_untaken_since(), start);
    }
    e.send(Json{{"kind", "close-taken"}, {"token", *first}}.dump());
    // Reporting the first leaves only the second untaken, so its time is now the answer.
    EXPECT_EQ(e.bridge.close_untaken_since(), later);
    e.send(Json{{"kind", "close-taken"}, {"token", *second}}.dump());
    EXPECT_FALSE(e.bridge.close_untaken_since());

    e.bridge.hold_close(start);
    e.bridge.hold_close(later);
    auto third = e.bridge.hold_close(later);
    // Reporting the latest of three requests clears all of them at once.
    e.send(Json{{"kind", "close-taken"}, {"token", *third}}.dump());
    EXPECT_FALSE(e.bridge.close_untaken_since());

    // Taking a request does not close the window, and a page that is gone
    // leaves nothing untaken.
    e.bridge.hold_close(start);
    e.bridge.page_gone();
    EXPECT_FALSE(e.bridge.close_untaken_since());
    // Neither taking requests nor page_gone destroyed the window.
    EXPECT_EQ(e.destroys, 0);
}

TEST(BridgeEndpoint, LongTextsBesideTheArgumentsJoinThem) {
    // save_book takes bookId, book and passphrase in that order: an error
    // about the passphrase shows that the book was among the arguments.
    const std::string book_taken =
        "invalid args `passphrase` for command `save_book`: invalid type: floating point `1.5`, expected a string";
    const std::string malformed = "malformed bridge message";
    // Passphrase holds a number, so any call that gets past the book fails on the passphrase, and
    // that error shows the book was found.
    const Json args = {{"bookId", "b"}, {"passphrase", 1.5}};
    struct Case {
        const char* name;
        Json message;
        // These are texts the transport removed from the message beforehand and hands over on
        // their own.
        BridgeEndpoint::BulkTexts taken;
        std::string error;
    };
    const Json invoke = {{"kind", "invoke"}, {"command", "save_book"}, {"args", args}};
    const auto with = [&](const char* key, Json value) {
        Json m = invoke;
        m[key] = std::move(value);
        return m;
    };
    // The book given both in bulk and in args must be refused as malformed.
    Json both_places = with("bulk", {{"book", "{}"}});
    both_places["args"]["book"] = "{}";
    const Case cases[] = {
        {"in the message's bulk", with("bulk", {{"book", "{}"}}), {}, book_taken},
        {"taken out by the transport", invoke, {{"book", "{}"}}, book_taken},
        {"neither", invoke, {}, "invalid args `book` for command `save_book`: command save_book missing required key book"},
        {"a bulk that is not an object", with("bulk", Json::array({"{}"})), {}, malformed},
        {"a bulk value that is not a text", with("bulk", {{"book", 5}}), {}, malformed},
        {"given twice", both_places, {}, malformed},
        {"given twice, once by the transport", with("bulk", {{"book", "{}"}}), {{"book", "{}"}}, malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Endpoint e;
        std::string reply;
        // The third argument supplies the transport's texts for the cases that use them.
        e.bridge.handle(c.message.dump(), [&](std::string text) { reply = std::move(text); }, c.taken);
        EXPECT_EQ(Json::parse(reply)["error"], c.error);
    }
}

TEST(BridgeEndpoint, UnknownCommandsAnswerNotFound) {
    Endpoint e;
    // A well-formed invoke of an unknown command gets a not-found answer rather than a malformed
    // one.
    Json reply = e.send(R"({"kind":"invoke","command":"nope","args":{}})");
    EXPECT_EQ(reply["error"], "Command nope not found");
}

}  // namespace
}  // namespace zp

namespace zp {
namespace {

TEST(BridgeEndpoint, DeepOrOutOfRangeValuesAreRefusedNotCrashed) {
    Endpoint e;
    // The nesting is 100000 arrays deep; it must be refused, not recursed through.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const std::string deep_args = R"({"kind":"invoke","command":"save_book","args":{"bookId":)" + deep + "}}";
    Json reply = e.send(deep_args);
    EXPECT_EQ(reply["error"], "malformed bridge message: nested too deeply");
    // Brackets inside texts are text, however many there are.
    reply = e.send(Json{{"kind", "invoke"}, {"command", "no_such_command"}, {"args", {{"x", deep}}}}.dump());
    EXPECT_EQ(reply["error"], "Command no_such_command not found");

    // Counts that are out of int range, negative, fractional or not numbers are all refused.
    for (const char* count : {"1e20", "-1", "1.5", "2147483648", "true", "null"}) {
        SCOPED_TRACE(count);
        reply = e.send(std::string(R"({"kind":"listen","count":)") + count + "}");
        EXPECT_EQ(reply["error"], "malformed bridge message");
    }
    // None of the refused listens changed the count.
    EXPECT_EQ(e.bridge.close_listeners(), 0);
    EXPECT_EQ(e.send(R"({"kind":"listen","count":2})")["ok"], true);
    // A valid listen with count 2 brings the listener count to 2.
    EXPECT_EQ(e.bridge.close_listeners(), 2);
}

TEST(BridgeEndpoint, WithASenderTokenOnlyMessagesCarryingItAreAnswered) {
    Services services;
    int destroys = 0;
    // With the third constructor argument given, each message must carry a matching "sender".
    BridgeEndpoint bridge(services, [&] { ++destroys; return std::optional<std::string>(); }, "token-1");
    const auto send = [&](const Json& message) {
        std::string reply;
        bridge.handle(message.dump(), [&](std::string text) { reply = std::move(text); });
        return Json::parse(reply);
    };
    const std::string refused = "the host answers only the application's own pages";
    EXPECT_EQ(send({{"kind", "listen"}, {"count", 1}})["error"], refused);
    EXPECT_EQ(send({{"kind", "listen"}, {"count", 1}, {"sender", "token-2"}})["error"], refused);
    // A command without the sender is refused too, not only listens.
    EXPECT_EQ(send({{"kind", "invoke"}, {"command", "delete_book"}, {"args", {{"bookId", "b"}}}})["error"], refused);
    EXPECT_EQ(bridge.close_listeners(), 0);
    EXPECT_EQ(send({{"kind", "listen"}, {"count", 1}, {"sender", "token-1"}})["ok"], true);
    EXPECT_EQ(bridge.close_listeners(), 1);
}

TEST(BridgeEndpoint, TheBridgeScriptGetsTheTokenInPlaceOfItsPlaceholder) {
    // Only the placeholder is replaced; the quotes and text around it stay as they were.
    EXPECT_EQ(with_sender_token("a '__ZELTO_BRIDGE_SENDER__' b", "t-1"), "a 't-1' b");
}

}  // namespace
}  // namespace zp
