#pragma once

// One list of members per saved record drives both its writer and its reader, so a key can never be written
// under one name and read under another. Each record type has a `members` tuple of Member entries, in the
// order the keys are written.

#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/decode.hpp"
#include "json/writer.hpp"

namespace zarnu::session {

enum class Presence {
  required,  // must be there; written always
  nullable,  // absent or null is none; written as null when none
  left_out,  // absent or null is none; not written when none
};

template <class R, class T>
struct Member {
  std::string_view name;
  T R::*ptr;
  Presence presence = Presence::required;
};

template <class R, class T>
constexpr Member<R, T> member(std::string_view name, T R::*ptr, Presence presence = Presence::required) {
  return {name, ptr, presence};
}

template <class T>
bool is_none(const T&) {
  return false;
}
template <class T>
bool is_none(const std::optional<T>& v) {
  return !v;
}

// The record as a JSON object, its keys in table order.
template <class R>
void write_members(json::Writer& w, const R& r) {
  w.begin_object();
  std::apply(
      [&](const auto&... m) {
        auto one = [&](const auto& mem) {
          if (mem.presence == Presence::left_out && is_none(r.*(mem.ptr))) return;
          w.member(mem.name, r.*(mem.ptr));
        };
        (one(m), ...);
      },
      R::members);
  w.end_object();
}

// Reads a JSON object into the record: keys in any order, unknown keys skipped, a key given twice or a value of
// the wrong type refused, a required key missing refused.
template <class R>
json::Status read_members(const json::Node& node, R& r) {
  if (!node.is_object()) return std::unexpected(json::invalid_type(node, "a map"));
  std::vector<json::Field> fields;
  std::apply(
      [&](const auto&... m) {
        auto one = [&](const auto& mem) {
          auto* target = &(r.*(mem.ptr));
          fields.push_back(json::Field{mem.name,
                                       [target](const json::Node& n) {
                                         using json::decode;
                                         return decode(n, *target);
                                       },
                                       mem.presence == Presence::required, false});
        };
        (one(m), ...);
      },
      R::members);
  return json::read_fields(node, fields);
}

}  // namespace zarnu::session
