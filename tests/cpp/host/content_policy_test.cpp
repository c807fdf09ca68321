// The Content-Security-Policy of the page set: the app's own origin only, no
// frames, and exactly the markup's own event handlers.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "host/content_policy.h"
#include "host/page_set.h"
#include "platform/base64.h"
#include "platform/sha256.h"

namespace zp {
namespace {

std::string directive(std::string_view policy, const std::string& name) {
    const std::string text(policy);
    const auto at = text.find(name + " ");
    if (at == std::string::npos || (at > 0 && text[at - 1] != ' ')) return "";
    return text.substr(at, text.find(';', at) - at);
}

TEST(ContentPolicy, AllowsOnlyTheAppsOwnOriginAndNoFrames) {
    const auto policy = content_security_policy();
    EXPECT_EQ(directive(policy, "default-src"), "default-src 'none'");
    EXPECT_EQ(directive(policy, "img-src"), "img-src 'self' data: blob:");
    EXPECT_EQ(directive(policy, "connect-src"), "connect-src 'self'");
    EXPECT_EQ(directive(policy, "font-src"), "font-src 'self'");
    EXPECT_EQ(directive(policy, "frame-src"), "frame-src 'none'");
    EXPECT_EQ(directive(policy, "object-src"), "object-src 'none'");
    EXPECT_EQ(directive(policy, "form-action"), "form-action 'none'");
    EXPECT_EQ(directive(policy, "base-uri"), "base-uri 'none'");
    // WebAssembly may be compiled (the writing checker's worker), script text never.
    EXPECT_EQ(policy.find("'unsafe-eval'"), std::string_view::npos);
    EXPECT_EQ(directive(policy, "script-src").rfind("script-src 'self' 'wasm-unsafe-eval'", 0), 0u);
    EXPECT_EQ(directive(policy, "script-src").find("'unsafe-inline'"), std::string::npos);
}

TEST(ContentPolicy, HashesEveryHandlerOfTheMarkupAndNothingElse) {
    const auto page = lookup_page("/brevane_lite_web_application.html");
    ASSERT_TRUE(page);
    // The markup's handler attributes, in double quotes, without character references.
    std::set<std::string> expected;
    const std::regex handler(R"re(\son[a-z]+="([^"&]*)")re");
    for (std::sregex_iterator it(page->content.begin(), page->content.end(), handler), end; it != end; ++it) {
        const std::string text = (*it)[1];
        const auto digest = platform::sha256({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        expected.insert("'sha256-" + platform::base64_encode(digest) + "'");
    }
    ASSERT_GT(expected.size(), 10u);
    std::set<std::string> hashes;
    const std::string scripts = directive(content_security_policy(), "script-src");
    const std::regex hash(R"('sha256-[A-Za-z0-9+/=]+')");
    for (std::sregex_iterator it(scripts.begin(), scripts.end(), hash), end; it != end; ++it) hashes.insert(it->str());
    EXPECT_EQ(hashes, expected);
}

TEST(ContentPolicy, StyleElementsAreInlineOnlyWhileThePageBuildsItsStylesAtRunTime) {
    const auto page = lookup_page("/brevane_lite_web_application.html");
    ASSERT_TRUE(page);
    const bool style_runtime = page->content.find("tailwindcss.js\"></script>") != std::string::npos;
    EXPECT_EQ(directive(content_security_policy(), "style-src-elem"),
              style_runtime ? "style-src-elem 'self' 'unsafe-inline'" : "style-src-elem 'self'");
    EXPECT_EQ(directive(content_security_policy(), "style-src-attr"), "style-src-attr 'unsafe-inline'");
}

}  // namespace
}  // namespace zp
