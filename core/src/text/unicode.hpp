#pragma once

#include <string>
#include <string_view>

// Character classes and per-character lower case for reading what people typed: the one
// definition of a letter, a digit and "lower-cased" that every reader of requests and names
// shares. Ill-formed bytes read as U+FFFD, which is neither a letter nor a digit.
namespace zarnu::text {

bool is_alphabetic(char32_t code);      // the Alphabetic property (marks and letter numbers included)
bool is_uppercase(char32_t code);       // the Uppercase property
bool is_numeric(char32_t code);         // general categories Nd, Nl and No
bool is_alphanumeric(char32_t code);    // either of the two above

// Each character replaced by its full lower-case mapping on its own, with no context rules
// (a final capital sigma becomes σ, İ becomes i and a combining dot).
std::string lower_each(std::string_view text);

// The alphanumeric characters of the text only, each lowered as lower_each does.
std::string normalise(std::string_view text);

}  // namespace zarnu::text
