/*
 * Reads and writes intents by walking intent_kinds, where a kind's row has the same index as its
 * alternative in the variant. Reading finds the tag, takes the row at that index and decodes each
 * member through field_for(); writing walks the same row. The compile-time checks at the top keep
 * the structs and the table in step.
 */
#include "nl/intent.hpp"

#include <array>
#include <string>
#include <type_traits>

#include "json/reader.hpp"
#include "nl/intent_table.hpp"
#include "text/propagate.hpp"

namespace zarnu::nl {

namespace {

// Pairs a C++ member type with its table type; any other type gives false and so fails the assert
// below.
template <class T>
constexpr bool has_type(MemberType type) {
  if constexpr (std::is_same_v<T, std::string>)
    return type == MemberType::text;
  else if constexpr (std::is_same_v<T, std::optional<std::string>>)
    return type == MemberType::optional_text;
  else if constexpr (std::is_same_v<T, bool>)
    return type == MemberType::flag;
  else if constexpr (std::is_same_v<T, std::vector<std::string>>)
    return type == MemberType::list;
  else
    return false;
}

template <std::size_t I>
using Kind = std::variant_alternative_t<I, Intent::Variant>;
// The tuple of references that members_of() returns for a kind, worked out without making an
// object.
template <std::size_t I>
using Refs = decltype(members_of(std::declval<Kind<I>&>()));

// Compares the count, then each member's type at the same position. Names are not compared, so a
// row must list them in declaration order by hand.
template <std::size_t I, std::size_t... M>
constexpr bool kind_matches(std::index_sequence<M...>) {
  constexpr const IntentKind& kind = intent_kinds[I];
  return std::tuple_size_v<Refs<I>> == kind.count &&
         (has_type<std::remove_reference_t<std::tuple_element_t<M, Refs<I>>>>(kind.members[M].type) && ...);
}

template <std::size_t... I>
constexpr bool table_matches(std::index_sequence<I...>) {
  return (kind_matches<I>(std::make_index_sequence<std::tuple_size_v<Refs<I>>>{}) && ...);
}

// A required member that the array form could leave out would contradict itself.
constexpr bool required_never_trail() {
  for (const auto& kind : intent_kinds)
    for (std::size_t m = 0; m < kind.count; ++m)
      if (kind.members[m].required && kind.members[m].may_trail) return false;
  return true;
}

static_assert(std::variant_size_v<Intent::Variant> == intent_kinds.size());
static_assert(table_matches(std::make_index_sequence<intent_kinds.size()>{}),
              "a kind's members and its row disagree on a member's type");
static_assert(required_never_trail());

// The decoder holds the target by reference, so the target must outlive the field.
template <class T>
json::Field field_for(const IntentMember& member, T& target) {
  return json::Field{member.name, [&target](const json::Node& n) { return json::decode(n, target); }, member.required,
                     member.may_trail};
}

// Built on first use and then shared; index 1 gives "struct variant Intent::Sort".
const std::array<std::string, 41>& variant_texts() {
  static const std::array<std::string, 41> texts = [] {
    std::array<std::string, 41> out;
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = "struct variant Intent::" + std::string(intent_kinds[i].variant);
    return out;
  }();
  return texts;
}

std::expected<Intent, std::string> as_text(json::Result<Intent> r) {
  if (!r) return std::unexpected(r.error().message());
  return std::move(*r);
}

}  // namespace

Intent blank_intent(std::size_t index) {
  return Intent(json::blank_alternative<Intent::Variant>(index));
}

// Relies on the table and the variant having the same order.
std::string_view Intent::tag() const {
  return intent_kinds[v.index()].tag;
}

// The tag is read first because its index selects the row, the type name for errors and the
// alternative to fill.
json::Result<Intent> read_intent(const json::Node& node) {
  static constexpr json::Variants variants{"action", intent_tags, "internally tagged enum Intent"};
  auto tagged = json::read_tag(node, variants);
  ZARNU_PROPAGATE(tagged);
  auto v = json::read_alternative<Intent::Variant>(
      *tagged, intent_kinds[tagged->index], variant_texts()[tagged->index],
      [](const IntentMember& m, auto& target) { return field_for(m, target); });
  if (!v) {
    // Only the envelope is placed in a text; what the kind's reader finds is reported without a place.
    json::Error error = std::move(v.error());
    error.at.reset();
    return std::unexpected(std::move(error));
  }
  return Intent(std::move(*v));
}

// The target is assigned only after a full read, so a failure leaves it untouched.
json::Status decode(const json::Node& node, Intent& out) {
  auto intent = read_intent(node);
  ZARNU_PROPAGATE(intent);
  out = std::move(*intent);
  return {};
}

void Intent::serialize(json::Writer& w) const {
  // Every member, defaults included, none as null.
  json::write_alternative(w, "action", intent_kinds[v.index()], v, [](const IntentMember&, const auto&) { return true; });
}

// Writes into a fresh writer and appends, keeping what the text already holds.
void Intent::serialize(std::string& out) const {
  json::Writer w;
  serialize(w);
  out += w.text();
}

std::string Intent::compact() const {
  json::Writer w;
  serialize(w);
  return w.take();
}

std::expected<Intent, std::string> Intent::from_text(std::string_view text) {
  return json::read_text(text, read_intent);
}

std::expected<Intent, std::string> Intent::from_value(const json::Node& value) {
  return as_text(read_intent(value));
}

}  // namespace zarnu::nl
