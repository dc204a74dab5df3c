#pragma once

#include <cstdint>
#include <string_view>

namespace zarnu::xlsx {

// Whether a built-in number format shows a date or a time.
bool builtin_date_format(std::uint32_t id);

// Whether a format code shows a date or a time: it holds a date or time letter (y, m, d, h, s,
// or an elapsed [h], [m], [s]) outside quoted text, escaped characters and bracketed colours.
bool date_format_code(std::string_view code);

}  // namespace zarnu::xlsx
