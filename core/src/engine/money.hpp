#pragma once

#include <string>
#include <string_view>

namespace zarnu::engine {

// The money reading: the text of x with currency signs and white space removed, thousands commas dropped from
// the shape 1,234,567 and an amount in parentheses made negative. Still text; callers read it with
// TRY_CAST(... AS DOUBLE).
std::string money_sql(std::string_view x);

// The expression x read as a number: the plain number when it reads as one, else its money reading; NULL when
// neither reads, and for the texts the engine would read as NaN or an infinity ("nan", "inf", "Infinity"), which
// are not numbers to a user and would turn every sum and bound built on them into one.
std::string number_reading(std::string_view x);

// Whether x can read as a finite number, plainly or as money: only a text whose first byte is at most the digit 9
// (digits, signs, points, parentheses, white space, the dollar) or past ASCII (the other currency signs) can, and
// never the empty text. Comparisons alone, which the engine checks against a stored column's ranges.
std::string number_screen(std::string_view x);

// number_reading of x behind number_screen: equal to number_reading for every text, without its slowly failing
// casts on words.
std::string screened_number_reading(std::string_view x);

// number_reading of a column by its name.
std::string money_expr(std::string_view column);

// Credit minus debit, each side read as money; a blank or unreadable side counts as 0.
std::string signed_amount_expr(std::string_view debit, std::string_view credit);

// The same money reading and signed amount written with the engine's own functions alone, for SQL handed to the
// user to keep as a formula: the formula check does not admit the program's functions.
std::string money_plain_sql(std::string_view x);
std::string signed_amount_plain(std::string_view debit, std::string_view credit);

}  // namespace zarnu::engine
