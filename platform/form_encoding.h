#pragma once
// application/x-www-form-urlencoded, as URL queries and form bodies use it:
// letters, digits and "*-._" stay, a space becomes "+", every other byte is
// percent-encoded ("%2F", upper-case hex).
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zp::platform {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

std::string form_encode(std::string_view text);
// "k1=v1&k2=v2", in the given order.
std::string form_encode_pairs(const FormPairs& pairs);
// The pairs of a query or form body, in order. "+" is a space, "%XX" a byte
// (a "%" not followed by two hex digits stays as it is); the decoded bytes are
// read as UTF-8 with invalid sequences replaced by U+FFFD. Empty pieces are
// skipped; a piece without "=" is a key with an empty value.
FormPairs form_decode_pairs(std::string_view text);

}  // namespace zp::platform
