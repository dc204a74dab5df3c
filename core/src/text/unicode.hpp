#pragma once

#include <string>
#include <string_view>

// Unicode character facts for reading what people typed, all from ICU, so every reader of names and
// values classifies a character the same way. Ill-formed bytes read as U+FFFD, which is none of these.
namespace zarnu::text {

// The Alphabetic property.
bool is_alphabetic(char32_t code);
// The Uppercase property.
bool is_uppercase(char32_t code);
// A number in any script: the general categories Nd, Nl and No.
bool is_numeric(char32_t code);
// Alphabetic or numeric.
bool is_alphanumeric(char32_t code);

// Each character replaced by its full lower-case mapping taken on its own (so a capital sigma is σ
// wherever it stands, and İ becomes two characters); ill-formed bytes become U+FFFD.
std::string lower_each(std::string_view text);

// Only the alphanumeric characters, each lowered by lower_each: "E-Mail Address" and "email_address"
// both give "emailaddress", so names compare whatever their case and separators.
std::string normalise(std::string_view text);

}  // namespace zarnu::text
