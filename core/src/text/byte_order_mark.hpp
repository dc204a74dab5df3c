#pragma once

#include <string_view>

// The UTF-8 byte-order mark that editors may put in front of a text file; it is no part of
// the text.
namespace zarnu::text {

inline constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

inline std::string_view without_byte_order_mark(std::string_view text) {
  return text.starts_with(BYTE_ORDER_MARK) ? text.substr(BYTE_ORDER_MARK.size()) : text;
}

}  // namespace zarnu::text
