// Standard base64: the encoder's vectors and the strict decoder's error texts.
#include <gtest/gtest.h>

#include "platform/base64.h"

namespace zp::platform {
namespace {

// Bytes and error text become one string, so each case is a single comparison.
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
    // Symbol faults report the byte value and offset: a space is 32 at offset 4, and '=' inside
    // the text is 61 at offset 2. Padded text whose length is not a multiple of four, or "Z===",
    // is refused for its length. Missing or extra padding is refused as padding. A last symbol
    // with spare low bits set is refused: 'h' in "Zh==" where "Zg==" is canonical.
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

// The encoder's blocks give the one canonical text for any bytes, and the
// one-pass decoder answers exactly what the checking decoder does, bytes or
// error text, for canonical text and for every kind of fault.
TEST(Base64, FastPathsAnswerAsTheCheckingDecoder) {
    // A fixed seed makes every run replay the same texts. The bits above the lowest eight are used
    // because the low bits of this generator repeat quickly, and n must not be zero.
    std::uint32_t state = 12345;
    const auto next = [&](std::uint32_t n) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % n;
    };
    const std::string odd = "= -_\n\x80\xff/+";
    int faults = 0;
    for (int round = 0; round < 20000; ++round) {
        // Lengths from 0 to 159 bytes cover all three remainders modulo 3, so texts end with zero,
        // one or two '='.
        std::string bytes(next(160), '\0');
        for (char& c : bytes) c = static_cast<char>(next(256));
        std::string text = base64_encode(bytes);
        // Every encoding must first decode back to its bytes through the checking decoder.
        ASSERT_EQ(base64_decode_checked(text).value(), bytes);  // the one canonical encoding
        // Each round picks one of five cases: left as is, one symbol swapped for an odd byte, the
        // last symbol dropped, one odd byte appended, or a spare bit set.
        switch (next(5)) {
            case 0: break;  // canonical
            case 1: if (!text.empty()) text[next(static_cast<std::uint32_t>(text.size()))] = odd[next(static_cast<std::uint32_t>(odd.size()))]; break;
            case 2: if (!text.empty()) text.pop_back(); break;
            case 3: text += odd[next(static_cast<std::uint32_t>(odd.size()))]; break;
            default:  // spare bits set in the last symbol
                if (text.size() >= 4 && text.back() == '=') {
                    // The symbol just before the first '=' is the last data symbol. Switching it
                    // to 'B' sets its lowest bit, which padding leaves spare; any other symbol
                    // becomes 'A'.
                    const std::size_t last = text.find('=') - 1;
                    text[last] = text[last] == 'A' ? 'B' : 'A';
                }
        }
        SCOPED_TRACE(text);
        const auto fast = base64_decode(text);
        const auto checked = base64_decode_checked(text);
        // Both decoders must agree on success and on the exact bytes or error text.
        ASSERT_EQ(fast.ok(), checked.ok());
        if (fast) {
            EXPECT_EQ(*fast, *checked);
        } else {
            EXPECT_EQ(fast.error(), checked.error());
            ++faults;
        }
    }
    // More than 5000 faults out of 20000 rounds show that the mutations really reach the error
    // paths.
    EXPECT_GT(faults, 5000);
}

}  // namespace
}  // namespace zp::platform
