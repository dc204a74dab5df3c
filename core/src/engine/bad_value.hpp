#pragma once

#include <string>
#include <string_view>

namespace zarnu::engine {

// Whether the value of x is bad for a kind of value: ip, email, uuid, number, date, text, text_blank; any other
// word gets the general test. Blank and missing values are bad only for text_blank.
std::string bad_on(std::string_view x, std::string_view kind);

// bad_on of a column by its name.
std::string bad_condition(std::string_view column, std::string_view kind);

}  // namespace zarnu::engine
