#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/value.hpp"

namespace zarnu::json {

// Compact: no white space at all. Pretty: two spaces of indent per level counted from the document's outermost
// value, one member or element per line, ": " after a name, "[]" and "{}" for empty containers, no final line
// break.
enum class Layout { compact, pretty };

// Appends `text` as a JSON string: \" and \\, \b \t \n \f \r, every other byte below 0x20 as \u00xx in lower
// case, everything else (the solidus and all non-ASCII text) as it stands. Bytes that are not UTF-8 become
// U+FFFD so that the output is always valid UTF-8.
void escape_into(std::string& out, std::string_view text);

// The text of a floating point number as the writer writes it and as error texts describe it: the shortest
// digits that read back as `d`, never an exponent, ".0" after a whole number ("1000.0", "-0.0", "1.5").
std::string floating_text(double d);

// Builds one JSON document into a byte buffer, in one layout. Members and elements are written in the order
// they are given; the writer adds the separators and the indentation.
class Writer {
 public:
  explicit Writer(Layout layout = Layout::compact) : layout_(layout) {}

  Layout layout() const { return layout_; }
  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  // The name of the next member; its value follows with one of the value calls.
  Writer& key(std::string_view name);

  Writer& null();
  Writer& boolean(bool b);
  Writer& unsigned_int(std::uint64_t n);
  Writer& integer(std::int64_t n);
  // Shortest text that reads back as the same double, never an exponent, ".0" added to a whole number so that
  // it reads back as a floating point number; NaN and infinities are written null.
  Writer& floating(double d);
  Writer& string(std::string_view text);
  Writer& value(const Value& v);
  Writer& value(const nlohmann::json& v);

  // A member: key(name) and then the value, written by the overload of write() for its type.
  template <class T>
  Writer& member(std::string_view name, const T& v);

 private:
  void before_value();
  void close(char bracket);

  Layout layout_;
  std::string out_;
  std::vector<bool> filled_;  // per open container: whether it has an item yet
  bool after_key_ = false;
};

// Values by C++ type, so that records can be written member by member.
inline void write(Writer& w, std::string_view v) {
  w.string(v);
}
inline void write(Writer& w, const std::string& v) {
  w.string(v);
}
inline void write(Writer& w, const char* v) {
  w.string(v);
}
template <std::integral T>
void write(Writer& w, T v) {
  if constexpr (std::is_same_v<T, bool>)
    w.boolean(v);
  else if constexpr (std::is_signed_v<T>)
    w.integer(static_cast<std::int64_t>(v));
  else
    w.unsigned_int(static_cast<std::uint64_t>(v));
}
inline void write(Writer& w, double v) {
  w.floating(v);
}
inline void write(Writer& w, std::nullptr_t) {
  w.null();
}
inline void write(Writer& w, const Value& v) {
  w.value(v);
}
inline void write(Writer& w, const nlohmann::json& v) {
  w.value(v);
}

template <class T>
void write(Writer& w, const std::optional<T>& v) {
  if (v)
    write(w, *v);
  else
    w.null();
}

template <class T>
void write(Writer& w, const std::vector<T>& items) {
  w.begin_array();
  for (const auto& item : items) write(w, item);
  w.end_array();
}

template <class... T>
void write(Writer& w, const std::tuple<T...>& group) {
  w.begin_array();
  std::apply([&](const auto&... item) { (write(w, item), ...); }, group);
  w.end_array();
}

template <class A, class B>
void write(Writer& w, const std::pair<A, B>& pair) {
  w.begin_array();
  write(w, pair.first);
  write(w, pair.second);
  w.end_array();
}

template <class T>
Writer& Writer::member(std::string_view name, const T& v) {
  key(name);
  write(*this, v);
  return *this;
}

// One value as a whole document.
std::string to_text(const Value& v, Layout layout = Layout::compact);
std::string to_text(const nlohmann::json& v, Layout layout = Layout::compact);

}  // namespace zarnu::json
