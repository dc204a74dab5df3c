#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The small vocabularies that step labels are built from.
namespace zarnu::state {

// The plural suffix of a count: "s" unless the count is exactly 1.
std::string_view plural(std::uint64_t n);

// The text with its first character upper-cased by the full Unicode mapping.
std::string upper_first(std::string_view text);

// The phrase of a clean step's `how` word, such as "trimmed the spaces from".
std::string_view clean_word(std::string_view how);

// The colour name of a tone; unknown tones are red.
std::string_view colour_of(std::string_view tone);

// What a colour rule of this kind and value says about a cell, such as "is above 100".
std::string rule_words(std::string_view kind, std::string_view value);

// One value of a filter's value list as the history shows it.
std::string shown_value(std::string_view value);

// The words of a filter kind in "Kept rows where {col} {words} ...".
std::string_view filter_words(std::string_view kind);

// The shown text of a filter's value; "one_of" values are separated by U+0001.
std::string filter_value_words(std::string_view kind, std::string_view value);

// What a mask mode leaves of the value, as a mask label says it.
std::string_view mask_words(std::string_view mode);

}  // namespace zarnu::state
