#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/json.hpp"
#include "nl/intent.hpp"
#include "nl/intent_table.hpp"

namespace zarnu::nl::test {

// Texts from every escape class the writer knows, the solidus, DEL and non-ASCII letters.
inline const std::string awkward = "q\"b\\s/\b\f\n\r\t\x01\x1f\x7f\xC3\xA9\xE2\x9C\x93";

enum class Fill { blank, awkward, empties };

inline void fill(std::string& s, Fill how) {
  s = how == Fill::awkward ? awkward : "";
}
inline void fill(bool& b, Fill how) {
  b = how == Fill::awkward;
}
inline void fill(std::optional<std::string>& o, Fill how) {
  o = how == Fill::awkward ? awkward : "";  // an empty text, not none
}
inline void fill(std::vector<std::string>& list, Fill how) {
  list = how == Fill::awkward ? std::vector<std::string>{"", awkward, "Region"} : std::vector<std::string>{""};
}

// An intent of the kind with every member filled the same way (Fill::blank: every member at its default).
inline Intent sample(std::size_t index, Fill how) {
  Intent intent = blank_intent(index);
  if (how == Fill::blank) return intent;
  std::visit([how](auto& x) { std::apply([how](auto&... m) { (fill(m, how), ...); }, members_of(x)); }, intent.v);
  return intent;
}

// The intent read from a parsed value, as a command argument arrives.
inline std::expected<Intent, std::string> from_argument(std::string_view text) {
  return Intent::from_value(json::Node(nlohmann::json::parse(text)));
}

}  // namespace zarnu::nl::test
