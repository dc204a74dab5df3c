#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zarnu::json {

struct Member;

// The `end` of a value that a syntax error cut off before it was whole.
inline constexpr std::size_t cut_end = static_cast<std::size_t>(-1);

// A JSON value read from text. Objects keep their members in the order they stand, duplicates included, so a
// record reader can refuse a repeated member. `end` is the byte offset just past the value in its text; it is
// what error positions are computed from (cut_end when the value was cut off).
struct Value {
  enum class Type : std::uint8_t { null, boolean, unsigned_int, negative_int, floating, string, array, object };

  Type type = Type::null;
  bool flag = false;
  std::uint64_t unsigned_int = 0;  // Type::unsigned_int
  std::int64_t negative_int = 0;   // Type::negative_int (always below 0)
  double floating = 0;             // Type::floating: any number with a fraction or an exponent, or out of range
  std::string text;                // Type::string
  std::vector<Value> items;        // Type::array
  std::vector<Member> members;     // Type::object
  std::size_t end = 0;

  bool operator==(const Value& other) const;
};

struct Member {
  std::string name;
  std::size_t name_end = 0;  // offset just past the closing quote of the name
  Value value;

  bool operator==(const Member& other) const { return name == other.name && value == other.value; }
};

// Positions ignored: two values are equal when they hold the same data.
inline bool Value::operator==(const Value& other) const {
  if (type != other.type) return false;
  switch (type) {
    case Type::null:
      return true;
    case Type::boolean:
      return flag == other.flag;
    case Type::unsigned_int:
      return unsigned_int == other.unsigned_int;
    case Type::negative_int:
      return negative_int == other.negative_int;
    case Type::floating:
      return floating == other.floating;
    case Type::string:
      return text == other.text;
    case Type::array:
      return items == other.items;
    case Type::object:
      return members == other.members;
  }
  return false;
}

}  // namespace zarnu::json
