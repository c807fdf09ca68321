#include "platform/json_text.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace zp::platform {
namespace {

bool must_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

template <bool ascii_only>
std::size_t plain_length(std::string_view text, std::size_t from) {
    const char* data = text.data();
    const std::size_t n = text.size();
    std::size_t i = from;
#ifdef __SSE2__
    // Sixteen bytes at a time: most texts (base64 above all) hold long runs
    // that need no escaping.
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i last_control = _mm_set1_epi8(0x1F);
    // The bytes of a block that end the plain run, as set high bits.
    const auto stops = [&](std::size_t at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(v, last_control), last_control);
        __m128i found = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), control);
        if constexpr (ascii_only) found = _mm_or_si128(found, v);  // the high bit marks a byte outside ASCII
        return found;
    };
    // Four blocks are checked with one branch; the block that stops is then
    // found one at a time.
    for (; i + 64 <= n; i += 64) {
        const __m128i any = _mm_or_si128(_mm_or_si128(stops(i), stops(i + 16)), _mm_or_si128(stops(i + 32), stops(i + 48)));
        if (_mm_movemask_epi8(any)) break;
    }
    for (; i + 16 <= n; i += 16) {
        if (const int mask = _mm_movemask_epi8(stops(i))) return i + static_cast<std::size_t>(__builtin_ctz(mask)) - from;
    }
#endif
    for (; i < n; ++i) {
        const auto c = static_cast<unsigned char>(data[i]);
        if (must_escape(c) || (ascii_only && c >= 0x80)) break;
    }
    return i - from;
}

}  // namespace

std::size_t json_plain_length(std::string_view text, std::size_t from) { return plain_length<false>(text, from); }

std::size_t json_plain_ascii_length(std::string_view text, std::size_t from) { return plain_length<true>(text, from); }

std::string json_string(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    std::size_t run = 0;  // start of the bytes not yet copied
    for (std::size_t i = json_plain_length(text, 0); i < text.size(); i = run + json_plain_length(text, run)) {
        const auto c = static_cast<unsigned char>(text[i]);
        out.append(text.substr(run, i - run));
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                static constexpr char kHex[] = "0123456789abcdef";
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0x0F];
            }
        }
    }
    out.append(text.substr(run));
    out += '"';
    return out;
}

}  // namespace zp::platform
