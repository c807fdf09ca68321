#pragma once
// The library's records as its cards need them while the books' whole texts
// are still on their way: a record with each long text shortened to its
// beginning and its end.
#include <cstddef>
#include <string>
#include <string_view>

namespace zp::storage {

// A JSON string of more than kOutlineLongText bytes (as it stands in the
// record, escapes included) keeps its first kOutlineHead and its last
// kOutlineTail bytes, joined, each cut where a character begins (never inside
// an escape or a UTF-8 sequence). A card shows the start of a title and the
// end of the last document's text, which both survive.
inline constexpr std::size_t kOutlineLongText = 16 * 1024;
inline constexpr std::size_t kOutlineHead = 2 * 1024;
inline constexpr std::size_t kOutlineTail = 8 * 1024;
// The texts of the other documents (every "content" value but the record's
// last one) are not shown at all: one of more than kOutlineBrief bytes keeps
// only its last kOutlineBrief, cut the same way. A book of many chapters is
// otherwise read almost whole for its outline.
inline constexpr std::size_t kOutlineBrief = 1024;

// The record text with its long strings shortened; everything else is copied
// as it stands. Only strings are followed: a text that is no JSON is copied
// with its strings shortened just the same, and one that ends inside a
// string keeps that string whole.
std::string outline_record(std::string_view text);

}  // namespace zp::storage
