// The Content-Security-Policy of the page set: the app's own origin only, no
// frames, and no script text but the page set's own files.
#include <gtest/gtest.h>

#include <regex>

#include "host/content_policy.h"
#include "host/page_set.h"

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

TEST(ContentPolicy, RunsNoHandlerTextAndTheMarkupHasNone) {
    // Scripts come only from the page set's files: no handler hashes, no 'unsafe-hashes'.
    EXPECT_EQ(directive(content_security_policy(), "script-src"), "script-src 'self' 'wasm-unsafe-eval'");
    const auto page = lookup_page("/brevane_lite_web_application.html");
    ASSERT_TRUE(page);
    EXPECT_FALSE(std::regex_search(page->content, std::regex(R"re(<[^>]*\son[a-z]+\s*=)re")));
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
