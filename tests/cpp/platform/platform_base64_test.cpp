// Standard base64: the encoder's vectors and the strict decoder's error texts.
#include <gtest/gtest.h>

#include "platform/base64.h"

namespace zp::platform {
namespace {

std::string decoded_text(std::string_view encoded) {
    auto bytes = base64_decode(encoded);
    if (!bytes) return "error: " + bytes.error();
    return std::string(bytes->begin(), bytes->end());
}

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "+/8="},
    };
    for (const auto& [plain, encoded] : vectors) {
        SCOPED_TRACE(encoded);
        EXPECT_EQ(base64_encode(plain), encoded);
        EXPECT_EQ(decoded_text(encoded), plain);
    }
}

TEST(Base64, RejectsEverythingButCanonicalText) {
    const std::pair<std::string, std::string> cases[] = {
        {"Zm9v Yg==", "Invalid symbol 32, offset 4."},
        {"Zm9v\nYg==", "Invalid symbol 10, offset 4."},
        {"Zm9-", "Invalid symbol 45, offset 3."},
        {"Zm9_", "Invalid symbol 95, offset 3."},
        {"Zg=a", "Invalid symbol 61, offset 2."},
        {"Z===", "Invalid input length: 4"},
        {"Zm9vY", "Invalid input length: 5"},
        {"Zg", "Invalid padding"},
        {"Zg=", "Invalid padding"},
        {"Zm8", "Invalid padding"},
        {"Zm8==", "Invalid padding"},
        {"Zm9v=", "Invalid padding"},
        {"Zg======", "Invalid padding"},
        {"Zh==", "Invalid last symbol 104, offset 1."},
        {"Zm9=", "Invalid last symbol 57, offset 2."},
    };
    for (const auto& [text, error] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(decoded_text(text), "error: " + error);
    }
}

}  // namespace
}  // namespace zp::platform
