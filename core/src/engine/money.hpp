#pragma once

#include <string>
#include <string_view>

namespace zarnu::engine {

// The money reading: the text of x with currency signs and white space removed, thousands commas dropped from
// the shape 1,234,567 and an amount in parentheses made negative. Still text; callers read it with
// TRY_CAST(... AS DOUBLE).
std::string money_sql(std::string_view x);

// A column read as a number: the plain number when it reads as one, else its money reading.
std::string money_expr(std::string_view column);

// Credit minus debit, each side read as money; a blank or unreadable side counts as 0.
std::string signed_amount_expr(std::string_view debit, std::string_view credit);

}  // namespace zarnu::engine
