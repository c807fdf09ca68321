#pragma once
// Changes to a text, as the page describes them against the text it last
// sent whole: positions and lengths count UTF-16 code units, as the page's
// strings do, while the text here is UTF-8.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace zp::platform {

struct TextEdit {
    std::size_t at = 0;      // where the removed units start in the old text
    std::size_t remove = 0;  // how many units of the old text go
    std::string insert;      // what takes their place
};

inline constexpr char kTextEditsUnreadableText[] = "The changes are not a list of text edits.";
inline constexpr char kTextEditsMisplacedText[] = "The changes do not fit the text they were made to.";

// Reads the JSON text [[at, remove, insert], ...]: whole numbers at and
// remove, a text insert, each edit starting at or after the end of the one
// before it. Fails with kTextEditsUnreadableText.
Result<std::vector<TextEdit>> read_text_edits(std::string_view json_text);

// `out` becomes `text` with the edits applied. Fails with
// kTextEditsMisplacedText, leaving `out` unspecified, when an edit reaches
// past the text's end or a position falls between the two halves of a
// character outside the Basic Multilingual Plane, or when the text is not
// UTF-8. `out` keeps its room: a caller that passes the same string every
// time touches no new memory for a text of the same size.
Result<Unit> apply_text_edits(std::string_view text, const std::vector<TextEdit>& edits, std::string& out);

}  // namespace zp::platform
