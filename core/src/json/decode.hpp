#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/error.hpp"
#include "json/value.hpp"

namespace zarnu::json {

// One value to decode, from either road: a value read from text (members in the order they stand, duplicates
// kept, errors placed in the text) or a command argument already parsed into nlohmann::json (members in
// ascending byte order of their names, a repeated member held once with its last value, no positions).
struct Entry;

class Node {
 public:
  using Type = Value::Type;

  Node(const Value& v, std::string_view source) : text_(&v), source_(source) {}
  explicit Node(const nlohmann::json& v) : arg_(&v) {}

  Type type() const;
  bool is_null() const { return type() == Type::null; }
  bool is_string() const { return type() == Type::string; }
  bool is_array() const { return type() == Type::array; }
  bool is_object() const { return type() == Type::object; }
  bool from_text() const { return text_ != nullptr; }

  // Scalars; call only for a node of that type.
  bool flag() const;
  std::uint64_t unsigned_int() const;
  std::int64_t negative_int() const;
  double floating() const;
  const std::string& text() const;

  // Arrays.
  std::size_t size() const;
  Node operator[](std::size_t i) const;

  // Objects, in the road's order.
  std::vector<Entry> members() const;

  // How error texts name what was found: "null", "boolean `true`", "integer `-3`", "floating point `1.5`",
  // `string "x"`, "sequence", "map".
  std::string describe() const;
  // Where reading stood just past this value, on the text road.
  std::optional<Position> end() const;
  // An error placed just past this value.
  Error error(std::string text) const { return Error{std::move(text), end()}; }

 private:
  const Value* text_ = nullptr;
  std::string_view source_;
  const nlohmann::json* arg_ = nullptr;
};

// One member of an object.
struct Entry {
  std::string_view name;
  Node value;
  // On the text road, the offset just past the member's name and the text it stands in. Kept as an offset:
  // turning it into a line and column scans the text, which only an error may pay for.
  std::optional<std::size_t> name_end;
  std::string_view source;

  // An error placed just past the member's name (unplaced on the argument road).
  Error error(std::string text) const;
};

// The reader's texts.
std::string invalid_type_text(const Node& found, std::string_view expected);  // invalid type: {found}, expected {}
std::string invalid_value_text(const Node& found, std::string_view expected);
std::string invalid_length_text(std::size_t n, std::string_view expected);  // invalid length {n}, expected {}
std::string missing_field_text(std::string_view name);                      // missing field `name`
std::string duplicate_field_text(std::string_view name);                    // duplicate field `name`
// unknown variant `x`, expected `a` / `a` or `b` / one of `a`, `b`, `c`
std::string unknown_variant_text(std::string_view found, std::span<const std::string_view> names);
std::string in_sequence_text(std::size_t n);  // "1 element in sequence", "{n} elements in sequence"

inline Error invalid_type(const Node& found, std::string_view expected) {
  return found.error(invalid_type_text(found, expected));
}
inline Error invalid_value(const Node& found, std::string_view expected) {
  return found.error(invalid_value_text(found, expected));
}

// Values by C++ type. Integers take only a JSON integer in range: a negative one is an invalid value, a number
// with a fraction or an exponent, or one too large for 64 bits, an invalid type.
Status decode(const Node& n, std::string& out);    // "a string"
Status decode(const Node& n, bool& out);           // "a boolean"
Status decode(const Node& n, std::uint64_t& out);  // "u64"
Status decode(const Node& n, std::uint32_t& out);  // "u32"
Status decode(const Node& n, double& out);         // "f64": any number
Result<std::uint64_t> read_unsigned(const Node& n, std::uint64_t max, std::string_view expected);

template <class T>
Status decode(const Node& n, std::optional<T>& out) {  // null is none
  if (n.is_null()) {
    out.reset();
    return {};
  }
  T v{};
  if (auto ok = decode(n, v); !ok) return ok;
  out = std::move(v);
  return {};
}

template <class T>
Status decode(const Node& n, std::vector<T>& out) {  // "a sequence"
  if (!n.is_array()) return std::unexpected(invalid_type(n, "a sequence"));
  std::vector<T> items(n.size());
  for (std::size_t i = 0; i < items.size(); ++i)
    if (auto ok = decode(n[i], items[i]); !ok) return ok;
  out = std::move(items);
  return {};
}

// A fixed group, [a, b] or [a, b, c]: exactly that many elements ("a tuple of size N").
template <class... T>
Status decode(const Node& n, std::tuple<T...>& out) {
  constexpr std::size_t size = sizeof...(T);
  const std::string expected = "a tuple of size " + std::to_string(size);
  if (!n.is_array()) return std::unexpected(invalid_type(n, expected));
  if (n.size() > size) return std::unexpected(n.error(invalid_length_text(n.size(), in_sequence_text(size))));
  std::tuple<T...> group{};
  Status status;
  std::size_t i = 0;
  auto one = [&](auto& item) {
    if (!status) return;
    if (i >= n.size())
      status = std::unexpected(n.error(invalid_length_text(i, expected)));
    else
      status = decode(n[i], item);
    ++i;
  };
  std::apply([&](auto&... item) { (one(item), ...); }, group);
  if (!status) return status;
  out = std::move(group);
  return {};
}

template <class A, class B>
Status decode(const Node& n, std::pair<A, B>& out) {
  std::tuple<A, B> group;
  if (auto ok = decode(n, group); !ok) return ok;
  out = {std::move(std::get<0>(group)), std::move(std::get<1>(group))};
  return {};
}

// One member of a record: its name, how its value is read into its target, whether the object must hold it
// (else the target keeps the default it was given), and whether the array form may end before it.
struct Field {
  std::string_view name;
  std::function<Status(const Node&)> read;
  bool required = true;
  bool may_trail = false;
};

template <class T>
Field required(std::string_view name, T& target) {
  return Field{name, [&target](const Node& n) { return decode(n, target); }, true, false};
}
template <class T>
Field defaulted(std::string_view name, T& target, bool may_trail = true) {
  return Field{name, [&target](const Node& n) { return decode(n, target); }, false, may_trail};
}

// Object form: members are taken in the road's order; a member no field names is skipped whatever its value;
// a field met twice is "duplicate field"; each value is read when it is met; after the last member the first
// absent required field in declaration order is "missing field".
Status read_fields(const Node& object, std::span<const Field> fields);

// What too many elements in an array form say: "{n} elements in sequence" (records inside a tagged union, on
// both roads) or "fewer elements in array" (plain records read from a command argument).
enum class Surplus { in_sequence, fewer_in_array };

// Array form: the elements from `first` on are the fields in declaration order. Running out before a field is
// fine only when it and every later field may trail; otherwise "invalid length {i}, expected {what} with {k}
// elements", {i} being the field's place.
Status read_elements(const Node& array, std::size_t first, std::span<const Field> fields, std::string_view what,
                     Surplus surplus);

// A plain record in object or array form; anything else is "invalid type: {}, expected {what}".
Status read_record(const Node& node, std::string_view what, std::span<const Field> fields,
                   Surplus surplus = Surplus::fewer_in_array);

// A union tagged by a member ("type", "action", "kind"), or in array form by the first element.
struct Variants {
  std::string_view tag;                     // the tag member's name
  std::span<const std::string_view> names;  // the tags, in declaration order
  std::string_view what;                    // "internally tagged enum Op"
};

struct Tagged {
  std::size_t index;  // into Variants::names
  Node body;          // the object or the array
};

// Neither object nor array: "invalid type: {}, expected {what}". The tag must be a string ("invalid type: {},
// expected variant identifier") naming a variant ("unknown variant"), given once ("duplicate field"), and is
// "missing field" when the object ends without it or the array is empty. Tag errors come before any other.
Result<Tagged> read_tag(const Node& node, const Variants& variants);

// The variant's members, by read_fields or (array form, after the tag) read_elements; `what` is e.g.
// "struct variant Op::Sort". A variant without fields ignores an object's other members.
Status read_variant(const Tagged& tagged, std::span<const Field> fields, std::string_view what);

// The two roads. `reader` is a callable Result<T>(const Node&).
template <class Reader>
auto read_text(std::string_view text, Reader&& reader)
    -> std::expected<typename std::invoke_result_t<Reader, const Node&>::value_type, std::string>;
template <class Reader>
auto read_argument(const nlohmann::json& value, Reader&& reader)
    -> std::expected<typename std::invoke_result_t<Reader, const Node&>::value_type, std::string>;

// A command's argument object: a fault of the member `key` is "invalid args `{key}` for command `{command}`:
// {problem}", and a missing member the problem "command {command} missing required key {key}". The router and
// the record readers of arguments give these same texts.
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view problem);
std::string missing_key_text(std::string_view key, std::string_view command);

// The member `key` of a command's argument object, read by `reader`, with those texts.
template <class Reader>
auto read_command_member(const nlohmann::json& args, std::string_view key, std::string_view command, Reader&& reader)
    -> std::expected<typename std::invoke_result_t<Reader, const Node&>::value_type, std::string>;

}  // namespace zarnu::json

#include "json/reader.hpp"

namespace zarnu::json {

// Whether error `a` stands before error `b` in their text.
bool stands_before(const Error& a, const Error& b);

// Faults in reading order: the value, then the record, then only white space. When the value is cut off by a
// syntax error, the record is still read over what stands before it, and a record fault placed earlier in the
// text (an unknown tag, a wrong member) is the one reported; faults that come of the cut itself (a missing
// member of an unfinished object) are placed at its end and give way to the syntax error.
template <class Reader>
auto read_text(std::string_view text, Reader&& reader)
    -> std::expected<typename std::invoke_result_t<Reader, const Node&>::value_type, std::string> {
  std::size_t offset = 0;
  Value value;
  auto parsed = read_value(text, offset, value);
  auto record = reader(Node(value, text));
  if (!parsed) {
    if (!record && stands_before(record.error(), parsed.error())) return std::unexpected(record.error().message());
    return std::unexpected(parsed.error().message());
  }
  if (!record) return std::unexpected(record.error().message());
  if (auto end = expect_end(text, offset); !end) return std::unexpected(end.error().message());
  return std::move(*record);
}

template <class Reader>
auto read_argument(const nlohmann::json& value, Reader&& reader)
    -> std::expected<typename std::invoke_result_t<Reader, const Node&>::value_type, std::string> {
  auto record = reader(Node(value));
  if (!record) return std::unexpected(record.error().message());
  return std::move(*record);
}

template <class Reader>
auto read_command_member(const nlohmann::json& args, std::string_view key, std::string_view command, Reader&& reader)
    -> std::expected<typename std::invoke_result_t<Reader, const Node&>::value_type, std::string> {
  auto it = args.is_object() ? args.find(key) : args.end();
  if (it == args.end()) return std::unexpected(invalid_args_text(key, command, missing_key_text(key, command)));
  auto record = read_argument(*it, reader);
  if (!record) return std::unexpected(invalid_args_text(key, command, record.error()));
  return record;
}

}  // namespace zarnu::json
