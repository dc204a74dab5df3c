#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Health-care and securities identifiers recognised by their check digits. Each test reads one cell text
// (white space at either end ignored), keeps no state and never fails; a text too long for the identifier
// is refused before anything else is read.
namespace zarnu::compliance {

// The Luhn sum over digit values 0 to 9: walking from the rightmost, every second digit is doubled (9
// taken off a double above 9); true when addend plus the total is a multiple of 10. The addend stands for
// digits that a standard fixes but does not write.
bool luhn_sum(std::span<const std::uint8_t> digits, std::uint64_t addend);

// A US National Provider Identifier: ten digits starting 1 or 2, whose Luhn sum counts the fixed prefix
// 80840.
bool is_npi(std::string_view text);
// An International Securities Identification Number: two letters, nine letters or digits, a check digit.
bool is_isin(std::string_view text);
// A CUSIP: eight letters, digits or "*", "@", "#", and a check digit.
bool is_cusip(std::string_view text);

}  // namespace zarnu::compliance
