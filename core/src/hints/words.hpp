#pragma once

// Word lists that more than one reader of requests must agree on.

#include <array>
#include <string_view>

#include "hints/phrases.hpp"

namespace zarnu::hints {

// Matched as whole words: a request holding one is about colouring.
inline constexpr std::array<std::string_view, 15> colour_words = {"red",    "green",  "amber", "orange", "yellow",
                                                                  "gold",   "pink",   "blue",  "teal",   "cyan",
                                                                  "purple", "violet", "brown", "grey",   "gray"};

// The tone of the earliest colour phrase anywhere in the lower-cased request.
inline constexpr PhrasePair colour_table[] = {
    {"red", "red"},       {"green", "green"},   {"amber", "orange"}, {"orange", "orange"}, {"yellow", "yellow"},
    {"gold", "yellow"},   {"pink", "pink"},     {"blue", "blue"},    {"teal", "teal"},     {"cyan", "teal"},
    {"purple", "purple"}, {"violet", "purple"}, {"brown", "brown"},  {"grey", "grey"},     {"gray", "grey"}};

// The number format the earliest phrase asks for.
inline constexpr PhrasePair number_format_table[] = {{"as currency", "usd"},
                                                     {"as money", "usd"},
                                                     {"in dollars", "usd"},
                                                     {"as dollars", "usd"},
                                                     {"dollar sign", "usd"},
                                                     {"in euros", "eur"},
                                                     {"as euros", "eur"},
                                                     {"in pounds", "gbp"},
                                                     {"as pounds", "gbp"},
                                                     {"as a percent", "percent"},
                                                     {"as percent", "percent"},
                                                     {"as a percentage", "percent"},
                                                     {"as percentage", "percent"},
                                                     {"whole number", "whole"},
                                                     {"no decimals", "whole"},
                                                     {"without decimals", "whole"},
                                                     {"two decimal", "number"},
                                                     {"2 decimal", "number"},
                                                     {"thousands separator", "number"},
                                                     {"with commas", "number"}};

}  // namespace zarnu::hints
