#pragma once

// The tidy form of a value, under which spellings of one thing meet: letter case, punctuation, the order of the
// words, repeated words, the filler words "and" and "the" and the long company forms make no difference, while the
// digits of the value, kept apart in their order, still do. Lengths and orders count characters (code points).

#include <string>
#include <string_view>

namespace zarnu::similar {

// Lower-cased in full, everything neither alphabetic nor numeric turned to a space, split on white space, "and"
// and "the" dropped, "company", "limited", "corporation" and "incorporated" shortened to "co", "ltd", "corp" and
// "inc", then sorted byte-wise, each word once, joined by one space. Empty for a value of no word.
std::string fingerprint(std::string_view value);

// The ASCII digits 0 to 9 of the value, in their order; other scripts' digits are not among them.
std::string digits(std::string_view value);

// Fingerprint, one NUL, digits: values with equal keys always fall together.
std::string tidy_key(std::string_view fingerprint, std::string_view digits);

}  // namespace zarnu::similar
