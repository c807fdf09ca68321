#include "platform/text_edits.h"

#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

namespace zp::platform {
namespace {

// How many UTF-16 code units the UTF-8 sequence led by this byte counts, and
// its length in bytes; {0, 0} for a byte that leads no sequence.
struct Step {
    std::size_t units;
    std::size_t bytes;
};
Step step_of(unsigned char lead) {
    if (lead < 0x80) return {1, 1};
    if (lead >= 0xC2 && lead <= 0xDF) return {1, 2};
    if (lead >= 0xE0 && lead <= 0xEF) return {1, 3};
    if (lead >= 0xF0 && lead <= 0xF4) return {2, 4};
    return {0, 0};
}

// Moves `byte` forward over `units` UTF-16 code units of the text; false when
// the text ends first, a sequence is broken, or the count ends inside a
// character of two units.
bool advance(std::string_view text, std::size_t& byte, std::size_t units) {
    while (units > 0) {
        // Eight ASCII bytes at a time: a book's text is mostly ASCII markup.
        while (units >= 8 && byte + 8 <= text.size()) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + byte, 8);
            if ((word & 0x8080808080808080ULL) != 0) break;
            byte += 8;
            units -= 8;
        }
        if (units == 0) break;
        if (byte >= text.size()) return false;
        const Step step = step_of(static_cast<unsigned char>(text[byte]));
        if (step.units == 0 || step.units > units || byte + step.bytes > text.size()) return false;
        for (std::size_t k = 1; k < step.bytes; ++k) {
            if ((static_cast<unsigned char>(text[byte + k]) & 0xC0) != 0x80) return false;
        }
        byte += step.bytes;
        units -= step.units;
    }
    return true;
}

}  // namespace

Result<std::vector<TextEdit>> read_text_edits(std::string_view json_text) {
    const auto list = nlohmann::json::parse(json_text, nullptr, false);
    if (list.is_discarded() || !list.is_array()) return fail(kTextEditsUnreadableText);
    std::vector<TextEdit> edits;
    edits.reserve(list.size());
    std::size_t end = 0;
    for (const auto& entry : list) {
        if (!entry.is_array() || entry.size() != 3 || !entry[0].is_number_unsigned() ||
            !entry[1].is_number_unsigned() || !entry[2].is_string()) {
            return fail(kTextEditsUnreadableText);
        }
        TextEdit edit{entry[0].get<std::size_t>(), entry[1].get<std::size_t>(), entry[2].get<std::string>()};
        if (edit.at < end || edit.remove > SIZE_MAX - edit.at) return fail(kTextEditsUnreadableText);
        end = edit.at + edit.remove;
        edits.push_back(std::move(edit));
    }
    return edits;
}

Result<Unit> apply_text_edits(std::string_view text, const std::vector<TextEdit>& edits, std::string& out) {
    std::size_t inserted = 0;
    for (const auto& edit : edits) inserted += edit.insert.size();
    out.clear();
    out.reserve(text.size() + inserted);
    std::size_t byte = 0;
    std::size_t unit = 0;
    for (const auto& edit : edits) {
        const std::size_t kept_from = byte;
        if (edit.at < unit || !advance(text, byte, edit.at - unit)) return fail(kTextEditsMisplacedText);
        out.append(text.substr(kept_from, byte - kept_from));
        if (!advance(text, byte, edit.remove)) return fail(kTextEditsMisplacedText);
        unit = edit.at + edit.remove;
        out.append(edit.insert);
    }
    out.append(text.substr(byte));
    return Unit{};
}

}  // namespace zp::platform
