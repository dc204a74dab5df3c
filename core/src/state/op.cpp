/*
 * Converts operations to and from JSON by way of op_kinds, whose entry at each position describes
 * the variant alternative at the same position. Reading finds the entry from the "type" tag and
 * fills that alternative member by member through field_for; writing walks the same entry. The
 * public readers share read_op and differ in how they reach the JSON.
 */
#include "state/op.hpp"

#include <array>
#include <limits>
#include <type_traits>

#include "state/op_table.hpp"
#include "text/propagate.hpp"

namespace zarnu::state {

namespace {

// This catches a differing number of kinds, not a differing order: swapping two alternatives
// without swapping their entries would give each the other's tag.
static_assert(std::variant_size_v<Op::Variant> == op_kinds.size());

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

// Only optionals and lists can count as empty; an empty string, 0 or false is a value and gets
// written.
template <class T>
bool is_empty_value(const T& v) {
  if constexpr (is_optional<T>::value)
    return !v.has_value();
  else if constexpr (is_vector<T>::value)
    return v.empty();
  else
    return false;
}

json::Status read_position(const json::Node& n, std::size_t& out) {
  auto v = json::read_unsigned(n, std::numeric_limits<std::size_t>::max(), "usize");
  ZARNU_PROPAGATE(v);
  out = static_cast<std::size_t>(*v);
  return {};
}

// The flag is needed because std::size_t and a row id can be the same type, so the type alone
// cannot tell a position from an id.
template <class T>
json::Status read_member(const json::Node& n, T& target, bool usize) {
  if constexpr (std::is_same_v<T, std::size_t>) {
    if (usize) return read_position(n, target);
  } else if constexpr (std::is_same_v<T, std::optional<std::size_t>>) {
    if (usize) {
      if (n.is_null()) {
        target.reset();
        return {};
      }
      std::size_t v = 0;
      // The target is set only after a successful read, so an error leaves it as it was.
      if (auto ok = read_position(n, v); !ok) return ok;
      target = v;
      return {};
    }
  }
  return json::decode(n, target);
}

// The reader holds a reference to `target`, so the field must not outlive the object being filled.
template <class T>
json::Field field_for(const OpMember& member, T& target) {
  return json::Field{member.name,
                     [&target, usize = member.usize](const json::Node& n) { return read_member(n, target, usize); },
                     member.absent == Absent::required, member.may_trail};
}

json::Result<Op> read_op(const json::Node& node) {
  static constexpr json::Variants variants{"type", op_tags, "internally tagged enum Op"};
  // The tag comes first because it decides which members are expected.
  auto tagged = json::read_tag(node, variants);
  ZARNU_PROPAGATE(tagged);
  const OpKind& kind = op_kinds[tagged->index];
  auto v = json::read_alternative<Op::Variant>(*tagged, kind, "struct variant Op::" + std::string(kind.variant),
                                               [](const OpMember& m, auto& target) { return field_for(m, target); });
  ZARNU_PROPAGATE(v);
  return Op(std::move(*v));
}

}  // namespace

// The index is a position in both the variant and op_kinds.
Op blank_op(std::size_t index) {
  return Op(json::blank_alternative<Op::Variant>(index));
}

std::string_view kind_of(const Op& op) {
  return op_kinds[op.index()].kind_word;
}

void Op::serialize(json::Writer& w) const {
  // A member is skipped only when its entry allows that and it is empty; an unset optional without
  // that mark is still written.
  json::write_alternative(w, "type", op_kinds[v.index()], v,
                          [](const OpMember& member, const auto& m) { return !member.left_out || !is_empty_value(m); });
}

std::string Op::compact() const {
  json::Writer w;
  serialize(w);
  return w.take();
}

// `out` is replaced only once the whole operation has been read, so a failure leaves it unchanged.
json::Status decode(const json::Node& node, Op& out) {
  auto op = read_op(node);
  ZARNU_PROPAGATE(op);
  out = std::move(*op);
  return {};
}

std::expected<Op, std::string> Op::from_text(std::string_view text) {
  return json::read_text(text, read_op);
}

std::expected<Op, std::string> Op::from_value(const nlohmann::json& value) {
  return json::read_argument(value, read_op);
}

std::expected<Op, std::string> Op::from_command(const nlohmann::json& args, std::string_view command) {
  return json::read_command_member(args, "op", command, read_op);
}

}  // namespace zarnu::state
