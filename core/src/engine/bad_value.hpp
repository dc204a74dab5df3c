#pragma once

#include <string>
#include <string_view>

namespace zarnu::engine {

// The dotted IPv4 address, each part 0 to 255, unanchored so that callers can add a port or anchors.
inline constexpr std::string_view IPV4_PATTERN =
    R"(((25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])\.){3}(25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9]))";

// The words that stand in for a missing value, as an SQL list to follow IN; compared with the lower-cased text.
inline constexpr std::string_view PLACEHOLDER_LIST =
    "'n/a', 'na', 'null', 'none', 'tbd', 'undefined', '??\?', '---', '###'";

// Whether the whole text of x is an IPv4 or IPv6 address, an e-mail address, or a UUID: each one parenthesised
// condition or call, so that a caller may put NOT before it.
std::string ip_match(std::string_view x);
std::string email_match(std::string_view x);
std::string uuid_match(std::string_view x);

// Whether the value of x is bad for a kind of value: ip, email, uuid, number, date, text, text_blank; any other
// word gets the general test. Blank and missing values are bad only for text_blank.
std::string bad_on(std::string_view x, std::string_view kind);

// bad_on of a column by its name.
std::string bad_condition(std::string_view column, std::string_view kind);

}  // namespace zarnu::engine
