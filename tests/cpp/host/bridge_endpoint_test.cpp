// The host's end of the bridge: message handling and the close hold.
#include <gtest/gtest.h>

#include "host/bridge_endpoint.h"

namespace zp {
namespace {

struct Endpoint {
    Services services;
    int destroys = 0;
    BridgeEndpoint bridge{services, [this] {
                              ++destroys;
                              return std::optional<std::string>();
                          }};

    Json send(const std::string& message) {
        std::string reply;
        bridge.handle(message, [&](std::string text) { reply = std::move(text); });
        return Json::parse(reply);
    }
};

TEST(BridgeEndpoint, MalformedMessagesAreAnsweredNotThrown) {
    Endpoint e;
    for (const char* message : {"", "[]", "{\"kind\":1}", "{\"kind\":\"other\"}", "{\"kind\":\"listen\",\"count\":\"x\"}",
                                "{\"kind\":\"invoke\",\"command\":5}", "not json"}) {
        SCOPED_TRACE(message);
        Json reply = e.send(message);
        EXPECT_EQ(reply["ok"], false);
        EXPECT_EQ(reply["error"], "malformed bridge message");
    }
}

TEST(BridgeEndpoint, RepliesCarryTextsThatAreNotUtf8) {
    std::string encoded = BridgeEndpoint::encode(fail("bad name \xff\xfe"));
    Json reply = Json::parse(encoded);
    EXPECT_EQ(reply["ok"], false);
    EXPECT_EQ(reply["error"], "bad name \xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(BridgeEndpoint, CloseIsHeldOnlyWhileThePageListensAndOnlyItsTokenCloses) {
    Endpoint e;
    EXPECT_FALSE(e.bridge.hold_close());
    e.send(R"({"kind":"listen","count":1})");
    auto token = e.bridge.hold_close();
    ASSERT_TRUE(token);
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
    EXPECT_FALSE(e.bridge.hold_close());
}

TEST(BridgeEndpoint, UnknownCommandsAnswerNotFound) {
    Endpoint e;
    Json reply = e.send(R"({"kind":"invoke","command":"nope","args":{}})");
    EXPECT_EQ(reply["error"], "Command nope not found");
}

}  // namespace
}  // namespace zp
