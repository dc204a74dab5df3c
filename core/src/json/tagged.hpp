#pragma once

// The machinery behind a closed set of record kinds kept as one std::variant and described by a table: one row
// per alternative, in order, with the kind's members in declaration order (each row has `tag`, `members`, an
// array of rows with a `name`, and `count`). Each family binds an alternative's members through `members_of(x)`,
// found by argument-dependent lookup and written with tie_members, so the reader, the writer and the
// compile-time checks all walk the same table.

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "json/decode.hpp"
#include "json/writer.hpp"

namespace zarnu::json {

// The position of alternative T in Variant.
template <class T, class Variant>
constexpr std::size_t alternative_index() {
  return []<std::size_t... I>(std::index_sequence<I...>) {
    std::size_t at = 0;
    ((std::is_same_v<T, std::variant_alternative_t<I, Variant>> ? (at = I, true) : false) || ...);
    return at;
  }(std::make_index_sequence<std::variant_size_v<Variant>>{});
}

template <class T, class Variant>
inline constexpr bool is_alternative =
    std::is_same_v<T, std::variant_alternative_t<alternative_index<T, Variant>(), Variant>>;

// References to the N data members of an aggregate, in declaration order; a count that is not the aggregate's
// does not compile.
template <std::size_t N, class T>
auto tie_members(T& x) {
  static_assert(N <= 5, "a kind has at most five members");
  if constexpr (N == 0) {
    return std::tie();
  } else if constexpr (N == 1) {
    auto& [a] = x;
    return std::tie(a);
  } else if constexpr (N == 2) {
    auto& [a, b] = x;
    return std::tie(a, b);
  } else if constexpr (N == 3) {
    auto& [a, b, c] = x;
    return std::tie(a, b, c);
  } else if constexpr (N == 4) {
    auto& [a, b, c, d] = x;
    return std::tie(a, b, c, d);
  } else {
    auto& [a, b, c, d, e] = x;
    return std::tie(a, b, c, d, e);
  }
}

// The alternative at `index`, every member at its default.
template <class Variant>
Variant blank_alternative(std::size_t index) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    Variant v;
    ((index == I ? (v.template emplace<I>(), 0) : 0), ...);
    return v;
  }(std::make_index_sequence<std::variant_size_v<Variant>>{});
}

// The members of the kind `tagged` names, read into a blank alternative. `field_for(member_row, target)` makes
// each member's Field; `what` names the variant in errors ("struct variant Op::Sort").
template <class Variant, class Row, class FieldFor>
Result<Variant> read_alternative(const Tagged& tagged, const Row& row, std::string_view what, FieldFor&& field_for) {
  Variant out = blank_alternative<Variant>(tagged.index);
  Status status = std::visit(
      [&](auto& x) -> Status {
        auto refs = members_of(x);
        std::array<Field, std::tuple_size_v<decltype(refs)>> fields;
        std::size_t i = 0;
        std::apply([&](auto&... m) { ((fields[i] = field_for(row.members[i], m), ++i), ...); }, refs);
        return read_variant(tagged, fields, what);
      },
      out);
  if (!status) return std::unexpected(std::move(status.error()));
  return out;
}

// The object: `tag_key` with the row's tag first, then each member in table order that `keep(member_row, value)`
// admits.
template <class Variant, class Row, class Keep>
void write_alternative(Writer& w, std::string_view tag_key, const Row& row, const Variant& v, Keep&& keep) {
  w.begin_object();
  w.member(tag_key, row.tag);
  std::visit(
      [&](const auto& x) {
        // members_of binds for reading too; nothing is changed here.
        auto refs = members_of(const_cast<std::remove_cvref_t<decltype(x)>&>(x));
        std::size_t i = 0;
        auto one = [&](const auto& m) {
          const auto& member = row.members[i++];
          if (keep(member, m)) w.member(member.name, m);
        };
        std::apply([&](const auto&... m) { (one(m), ...); }, refs);
      },
      v);
  w.end_object();
}

// The tags of a table, in order, for read_tag.
template <std::size_t N, class Row>
constexpr std::array<std::string_view, N> tags_of(const std::array<Row, N>& kinds) {
  std::array<std::string_view, N> tags{};
  for (std::size_t i = 0; i < N; ++i) tags[i] = kinds[i].tag;
  return tags;
}

}  // namespace zarnu::json
