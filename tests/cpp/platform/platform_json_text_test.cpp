// Plain runs in JSON strings: the scan goes many bytes at a time, so a byte
// that ends the run is placed at every position of texts of several blocks.
#include <gtest/gtest.h>

#include <string>

#include "platform/json_text.h"

namespace zp::platform {
namespace {

TEST(JsonText, APlainRunEndsAtTheFirstByteThatNeedsCare) {
    struct Case {
        char stop;
        bool plain;        // json_plain_length passes it
        bool plain_ascii;  // json_plain_ascii_length passes it
    };
    const Case cases[] = {
        {'"', false, false}, {'\\', false, false}, {'\n', false, false}, {'\x1f', false, false},
        {'\x7f', true, true}, {'\xc3', true, false}, {' ', true, true},
    };
    for (const auto& c : cases) {
        for (std::size_t size : {1u, 15u, 16u, 17u, 63u, 64u, 65u, 130u}) {
            for (std::size_t at = 0; at < size; ++at) {
                SCOPED_TRACE(testing::Message() << "byte " << int(static_cast<unsigned char>(c.stop)) << " at " << at
                                                << " of " << size);
                std::string text(size, 'A');
                text[at] = c.stop;
                EXPECT_EQ(json_plain_length(text), c.plain ? size : at);
                EXPECT_EQ(json_plain_ascii_length(text), c.plain_ascii ? size : at);
                if (at > 0) EXPECT_EQ(json_plain_length(text, 1), c.plain ? size - 1 : at - 1);
            }
        }
    }
}

}  // namespace
}  // namespace zp::platform
