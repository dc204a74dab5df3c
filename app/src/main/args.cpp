/*
 * Reads whole numbers from the JSON arguments of a command, refusing those the target type cannot
 * hold, and words the errors for the argument templates.
 */
#include "main/args.hpp"
#include "text/propagate.hpp"

#include <limits>

namespace zarnu::main {

json::Status decode(const json::Node& n, std::int64_t& out) {
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  switch (n.type()) {
    case json::Node::Type::unsigned_int:
      // Compared before the cast, which would otherwise turn 9223372036854775808 into a negative
      // number; 9223372036854775807 still passes.
      if (n.unsigned_int() > max) return std::unexpected(json::invalid_value(n, "i64"));
      out = static_cast<std::int64_t>(n.unsigned_int());
      return {};
    case json::Node::Type::negative_int:
      out = n.negative_int();
      return {};
    default:
      // Fractions, texts and null end here.
      return std::unexpected(json::invalid_type(n, "i64"));
  }
}

json::Status decode(const json::Node& n, Size& out) {
  auto v = json::read_unsigned(n, std::numeric_limits<std::size_t>::max(), "usize");
  ZARNU_PROPAGATE(v);
  out.value = static_cast<std::size_t>(*v);
  return {};
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view problem) {
  return json::invalid_args_text(key, command, problem);
}

}  // namespace zarnu::main
