#pragma once

// The machinery behind a closed set of record kinds kept as one std::variant and described by a table: one row
// per alternative, in order, with the kind's members (each row has `members`, an array of rows with a `name`,
// and `count`). Each alternative binds its members in table order through `members_of(x)`, found by
// argument-dependent lookup, so the reader, the writer and the compile-time checks all walk the same table.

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

template <class Variant, std::size_t I>
using MembersOf = decltype(members_of(std::declval<std::variant_alternative_t<I, Variant>&>()));

// Whether every alternative binds as many members as its row lists.
template <class Variant, class Kinds>
constexpr bool member_counts_match(const Kinds& kinds) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return std::variant_size_v<Variant> == kinds.size() &&
           ((std::tuple_size_v<MembersOf<Variant, I>> == kinds[I].count) && ...);
  }(std::make_index_sequence<std::variant_size_v<Variant>>{});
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
