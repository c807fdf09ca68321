// Page set look-ups: the path rules, the fallbacks and the content types.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "host/app_origin.h"
#include "host/page_set.h"

namespace zp {
namespace {

TEST(PageSet, ResolvesPathsAndFallbacks) {
    struct Case {
        const char* request;
        const char* served;
    };
    const Case cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/index.html", "/index.html"},
        {"/brevane_lite_web_application", "/brevane_lite_web_application.html"},
        {"/brevane_lite_web_application.html/", "/brevane_lite_web_application.html"},
        {"/vendor/lucide.js?v=3#top", "/vendor/lucide.js"},
        {"/vendor%2Flucide.js", "/vendor/lucide.js"},
        {"/%69ndex.html", "/index.html"},
        {"/no/such/file.mjs", kFallbackPath.data()},
        {"/nonexistent/page", kFallbackPath.data()},
        {"/../index.html", kFallbackPath.data()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        auto file = lookup_page(c.request);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->path, c.served);
    }
}

TEST(PageSet, ServesDecompressedContentWithItsType) {
    auto index = lookup_page("/");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->mime_type, "text/html");
    EXPECT_NE(index->content.find("url=./brevane_lite_web_application.html"), std::string::npos);
    EXPECT_NE(index->content.find("Opening Zelto Pennet"), std::string::npos);

    auto lucide = lookup_page("/vendor/lucide.js?x=1");
    ASSERT_TRUE(lucide);
    EXPECT_EQ(lucide->mime_type, "text/javascript");
    EXPECT_NE(lucide->content.find("createIcons"), std::string::npos);
}

// What the build makes for the page is served with the page: the compiled
// style sheet, the fonts and their declarations, the writing checker and its
// licence; no style compiler. The product logo is served beside them.
TEST(PageSet, ServesTheBuiltStylesAndFonts) {
    struct Case {
        const char* path;
        const char* type;
        const char* holds;
    };
    const Case cases[] = {
        {"/styles/tailwind.css", "text/css", ".hidden{display:none}"},
        {"/zelto-pennet-logo.svg", "image/svg+xml", "<title>Zelto Pennet</title>"},
        {"/fonts/fonts.css", "text/css", "font-family: 'Zeyada'"},
        {"/fonts/roboto-latin-700-italic.woff2", "font/woff2", "wOF2"},
        {"/vendor/harper/harper_wasm_slim_bg.wasm", "application/wasm", "asm"},
        {"/vendor/harper/index.js", "text/javascript", "LocalLinter"},
        {"/vendor/harper/LICENSE.txt", "text/plain", "Apache License"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto file = lookup_page(c.path);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->path, c.path);
        EXPECT_EQ(file->mime_type, c.type);
        EXPECT_NE(file->content.find(c.holds), std::string::npos);
    }
    EXPECT_EQ(lookup_page("/vendor/tailwindcss.js")->path, kFallbackPath);
}

// Serving decompresses a file once and hands out the same bytes afterwards.
TEST(PageSet, ServesEachFileFromOneDecompressedCopy) {
    auto first = serve_page(page_set_files(), "/brevane_lite_web_application.html");
    auto again = serve_page(page_set_files(), "/brevane_lite_web_application.html?again");
    auto copy = lookup_page("/brevane_lite_web_application.html");
    ASSERT_TRUE(first && again && copy);
    EXPECT_EQ(first->content.data(), again->content.data());
    EXPECT_EQ(first->content, copy->content);
    EXPECT_EQ(first->mime_type, "text/html");
    EXPECT_FALSE(serve_page(page_set_files(), "/no/such/file")->content.empty());

    // An unknown path, at any depth, is sent to the start page by its absolute path.
    for (const char* unknown : {"/nonexistent", "/nonexistent/page", "/a/b/c.html?x#y"}) {
        SCOPED_TRACE(unknown);
        auto fallback = serve_page(page_set_files(), unknown);
        ASSERT_TRUE(fallback);
        EXPECT_EQ(fallback->mime_type, "text/html");
        EXPECT_NE(fallback->content.find(R"(<meta http-equiv="refresh" content="0; url=/" />)"), std::string::npos);
    }

    const unsigned char broken[] = {1, 2, 3};
    const EmbeddedFile damaged[] = {{"/index.html", broken, sizeof broken}};
    EXPECT_FALSE(serve_page(damaged, "/"));
    EXPECT_FALSE(serve_page(std::span(damaged).subspan(1), "/nonexistent/page"));  // no start page: nothing
}

// The window decompresses a large file away from its thread, then serves it
// from the kept copy: the question holds for a large file not served yet,
// and never for a small one, the fallback page or a file served once.
TEST(PageSet, TellsWhenServingWouldFirstDecompressALargeFile) {
    const EmbeddedFile* index = nullptr;
    for (const auto& file : page_set_files()) {
        if (std::string_view(file.path) == "/index.html") index = &file;
    }
    ASSERT_TRUE(index);
    // A copy of the embedded bytes, so no other test has served this file.
    const std::vector<unsigned char> bytes(index->data, index->data + index->size);
    const EmbeddedFile files[] = {{"/index.html", bytes.data(), bytes.size()}};
    EXPECT_FALSE(serve_would_decompress(files, "/index.html", bytes.size() + 1));
    EXPECT_TRUE(serve_would_decompress(files, "/index.html?x", bytes.size()));
    EXPECT_TRUE(serve_would_decompress(files, "/", 0));
    EXPECT_FALSE(serve_would_decompress(files, "/nonexistent/page", 0));
    EXPECT_FALSE(serve_would_decompress(std::span(files).subspan(1), "/index.html", 0));
    ASSERT_TRUE(serve_page(files, "/"));
    EXPECT_FALSE(serve_would_decompress(files, "/index.html", 0));
}

TEST(PageSet, ContentTypes) {
    struct Case {
        const char* path;
        const char* content;
        const char* type;
    };
    const Case cases[] = {
        {"/a.html", "<!doctype html>", "text/html"},
        {"/a.js", "x", "text/javascript"},
        {"/save-coordinator.mjs", "export {}", "text/javascript"},
        {"/a.css", "body{}", "text/css"},
        {"/logo.svg", "<svg/>", "image/svg+xml"},
        {"/picture", "\x89PNG\r\n\x1a\n....", "image/png"},
        {"/unknown.bin", "??", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mime_type_for(c.path, c.content), c.type) << c.path;
    }
}

TEST(PageSet, PercentDecoding) {
    EXPECT_EQ(percent_decode("/a%20b"), "/a b");
    EXPECT_EQ(percent_decode("/a%2"), "/a%2");
    EXPECT_EQ(percent_decode("/a%zz"), "/a%zz");
    EXPECT_EQ(percent_decode("%E2%80%A6"), "\xE2\x80\xA6");
}

}  // namespace
}  // namespace zp

namespace zp {
namespace {

TEST(AppOrigin, OnlyTheApplicationsOwnPages) {
    struct Case {
        const char* uri;
        bool own;
    };
    const Case cases[] = {
        {"zelto://app/index.html", true},   {"zelto://app", true},           {"zelto://app/", true},
        {"zelto://app?x", true},            {"zelto://apple/index.html", false}, {"zelto://app.example/", false},
        {"zelto://app@evil/", false},       {"https://zelto://app/", false}, {"https://example.com/", false},
        {"ZELTO://APP/", false},            {"", false},                     {nullptr, false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_app_uri(c.uri), c.own) << (c.uri ? c.uri : "(null)");
}

}  // namespace
}  // namespace zp
