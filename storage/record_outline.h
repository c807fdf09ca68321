#pragma once
// The library's records as its cards need them while the books' whole texts
// are still on their way: a record with each long text shortened to its
// beginning and its end, and the texts of the documents no card shows left
// out.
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
// A card shows the text of one document only: the book's last one as the
// page walks its items, the "content" of the last object (by where it
// begins) whose "type" is "scene". Every other "content" value is left
// empty: a book of many chapters is otherwise read almost whole for its
// outline.

// The record text with its long strings shortened and the other documents'
// texts left empty; everything else is copied as it stands. Only strings and
// braces are followed: a text that is no JSON is copied with its strings
// shortened just the same, and one that ends inside a string keeps that
// string whole.
std::string outline_record(std::string_view text);

}  // namespace zp::storage
