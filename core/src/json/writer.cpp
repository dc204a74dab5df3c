/*
 * Turns a sequence of calls, or a whole Value or nlohmann tree, into JSON text appended to one
 * string. Scalars, opening brackets and names first go through before_value(), which adds the
 * comma, line break and indent their place needs. filled_ holds one flag per open container, so
 * its size is the depth and its last flag tells whether a comma is due. The caller keeps the
 * nesting right: a name before each value in an object, and one end call for each begin call.
 */
#include "json/writer.hpp"

#include <charconv>
#include <cmath>

#include "text/utf8.hpp"

namespace zarnu::json {

void escape_into(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // A result of 0 is taken as no valid sequence starting here. Only one byte is replaced
      // before the scan goes on, so good text right after a stray byte is kept.
      std::size_t n = text::sequence_length(text, i);
      if (n == 0) {
        out += text::REPLACEMENT_CHARACTER;
        ++i;
      } else {
        out.append(text.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

void Writer::before_value() {
  // The name has already placed the comma and the indent, so its value follows on the same line.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // With no container open this is the outermost value, which takes neither separator nor indent.
  if (filled_.empty()) return;
  if (filled_.back()) out_ += ',';
  // Set only after the comma test, so the first item gets no comma and each later one does.
  filled_.back() = true;
  if (layout_ == Layout::pretty) {
    out_ += '\n';
    out_.append(2 * filled_.size(), ' ');
  }
}

// Pops the container before indenting, so that the bracket lines up with the line that opened it:
// closing a filled container at depth 2 leaves one flag and indents by two spaces. A container
// without items skips the line break.
void Writer::close(char bracket) {
  bool had_items = !filled_.empty() && filled_.back();
  if (!filled_.empty()) filled_.pop_back();
  if (had_items && layout_ == Layout::pretty) {
    out_ += '\n';
    out_.append(2 * filled_.size(), ' ');
  }
  out_ += bracket;
}

Writer& Writer::begin_object() {
  before_value();
  out_ += '{';
  // Pushed after before_value(), which must still see the flag of the enclosing container.
  filled_.push_back(false);
  return *this;
}

Writer& Writer::end_object() {
  close('}');
  return *this;
}

Writer& Writer::begin_array() {
  before_value();
  out_ += '[';
  filled_.push_back(false);
  return *this;
}

Writer& Writer::end_array() {
  close(']');
  return *this;
}

Writer& Writer::key(std::string_view name) {
  before_value();
  escape_into(out_, name);
  out_ += layout_ == Layout::pretty ? ": " : ":";
  after_key_ = true;
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_ += "null";
  return *this;
}

Writer& Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
  return *this;
}

Writer& Writer::unsigned_int(std::uint64_t n) {
  before_value();
  out_ += std::to_string(n);
  return *this;
}

Writer& Writer::integer(std::int64_t n) {
  before_value();
  out_ += std::to_string(n);
  return *this;
}

std::string floating_text(double d) {
  // The layout below needs digits and an exponent, so NaN and infinities leave here. floating()
  // filters them out beforehand, as these words are not JSON.
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  // The shortest digits that read back, then laid out without an exponent.
  char buf[64];
  // The shortest scientific form of a double takes at most 24 characters, so the buffer always has
  // room.
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  // Taking the sign off first lets the rest work on digits alone, and it keeps the sign of
  // negative zero: "-0e+00" ends as "-0.0".
  if (sci.starts_with('-')) {
    out += '-';
    sci.remove_prefix(1);
  }
  std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exponent = 0;
  // from_chars reads a minus sign but rejects a plus sign, so a plus is skipped along with the
  // 'e'.
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  // The value is 0.digits times ten to the power point.
  long point = exponent + 1;
  auto count = static_cast<long>(digits.size());
  // 0.05 is "5e-02", so point is -1 and one zero goes between "0." and "5". 1000 is "1e+03", so
  // point is 4 with one digit, and three zeros and ".0" follow. 12.5 is "1.25e+01", so point is 2
  // and "125" splits into "12.5".
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= count) {
    out += digits;
    out.append(static_cast<std::size_t>(point - count), '0');
    out += ".0";
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

Writer& Writer::floating(double d) {
  // Tested before before_value(), because null() makes that call itself and a second one would add
  // another comma.
  if (!std::isfinite(d)) return null();
  before_value();
  out_ += floating_text(d);
  return *this;
}

Writer& Writer::string(std::string_view text) {
  before_value();
  escape_into(out_, text);
  return *this;
}

Writer& Writer::value(const Value& v) {
  switch (v.type) {
    case Value::Type::null:
      return null();
    case Value::Type::boolean:
      return boolean(v.flag);
    case Value::Type::unsigned_int:
      return unsigned_int(v.unsigned_int);
    case Value::Type::negative_int:
      return integer(v.negative_int);
    case Value::Type::floating:
      return floating(v.floating);
    case Value::Type::string:
      return string(v.text);
    case Value::Type::array:
      begin_array();
      for (const auto& item : v.items) value(item);
      return end_array();
    case Value::Type::object:
      begin_object();
      for (const auto& m : v.members) key(m.name).value(m.value);
      return end_object();
  }
  return *this;
}

Writer& Writer::value(const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::null:
    // A discarded value, which a parse without exceptions leaves on failure, holds no data to
    // write.
    case T::discarded:
      return null();
    case T::boolean:
      return boolean(v.get<bool>());
    case T::number_unsigned:
      return unsigned_int(v.get<std::uint64_t>());
    case T::number_integer:
      return integer(v.get<std::int64_t>());
    case T::number_float:
      return floating(v.get<double>());
    case T::string:
      return string(v.get_ref<const std::string&>());
    case T::array:
      begin_array();
      for (const auto& item : v) value(item);
      return end_array();
    case T::object:
      begin_object();
      for (const auto& [name, item] : v.items()) key(name).value(item);
      return end_object();
    case T::binary:
      // JSON has no binary type, so the bytes become an array of numbers from 0 to 255.
      begin_array();
      for (auto byte : v.get_binary()) unsigned_int(byte);
      return end_array();
  }
  return *this;
}

std::string to_text(const Value& v, Layout layout) {
  Writer w(layout);
  w.value(v);
  return w.take();
}

std::string to_text(const nlohmann::json& v, Layout layout) {
  Writer w(layout);
  w.value(v);
  return w.take();
}

}  // namespace zarnu::json
