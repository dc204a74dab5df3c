/*
 * Turns JSON text into a Value tree by recursive descent. Parser keeps one byte index into the
 * text; value() picks a branch from the first byte it meets, and array() and object() call back
 * into it for their contents. Faults travel up as returned errors, and line and column are worked
 * out from the byte offset only when an error is built. parse() joins the two halves of a whole
 * document: parse_value() reads the value and moves the offset, then expect_end() starts a second
 * Parser there to check the rest.
 */
#include "json/reader.hpp"

#include "text/propagate.hpp"
#include "text/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <system_error>

namespace zarnu::json {

Position position_at(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::string_view before = text.substr(0, offset);
  std::size_t newline = before.rfind('\n');
  std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
  std::size_t lines = static_cast<std::size_t>(std::count(before.begin(), before.begin() + line_start, '\n'));
  return Position{lines + 1, offset - line_start};
}

std::string Error::message() const {
  if (!at) return text;
  return text + " at line " + std::to_string(at->line) + " column " + std::to_string(at->column);
}

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Holds a view of the text, not a copy, so the text must outlive the parser. Starting at an offset
// inside a larger text still gives positions counted from the beginning of that text.
class Parser {
 public:
  Parser(std::string_view text, std::size_t offset) : s_(text), i_(offset) {}

  std::size_t offset() const { return i_; }

  // Reads one value into `v`. On a fault `v` keeps what was read before it, every value the fault cut off
  // marked by `end == cut_end`, so a record reader can still report what stands before the fault.
  Status value(Value& v) {
    // Set before anything can fail and replaced only on success, so an early return leaves the
    // mark on this value and on each container still being read around it.
    v.end = cut_end;
    skip_space();
    if (at_end()) return fail_next("EOF while parsing a value");
    char c = s_[i_];
    switch (c) {
      case 'n':
        if (auto ok = word("null"); !ok) return ok;
        v.type = Value::Type::null;
        break;
      case 't':
        if (auto ok = word("true"); !ok) return ok;
        v.type = Value::Type::boolean, v.flag = true;
        break;
      case 'f':
        if (auto ok = word("false"); !ok) return ok;
        v.type = Value::Type::boolean, v.flag = false;
        break;
      case '"':
        // The type is set before the characters are read, so a string cut off midway still shows
        // as a string holding the decoded prefix.
        v.type = Value::Type::string;
        if (auto ok = string(v.text); !ok) return ok;
        break;
      case '[':
      case '{': {
        // Checked before the bracket is consumed, so the error points at the bracket that would be
        // one too many. The count goes down again once the container returns, so siblings do not
        // add up, only nesting.
        if (open_ == max_open) return fail_next("recursion limit exceeded");
        ++open_;
        ++i_;
        auto ok = c == '[' ? array(v) : object(v);
        --open_;
        if (!ok) return ok;
        break;
      }
      default:
        if (c == '-' || is_digit(c)) {
          if (auto ok = number(v); !ok) return ok;
          break;
        }
        return fail_next("expected value");
    }
    // One past the last byte of the value; white space after it is not included.
    v.end = i_;
    return {};
  }

  Status end() {
    skip_space();
    if (!at_end()) return fail_next("trailing characters");
    return {};
  }

 private:
  bool at_end() const { return i_ >= s_.size(); }
  void skip_space() {
    while (!at_end() && is_space(s_[i_])) ++i_;
  }

  // An error found by looking at the next byte: the position of that byte.
  std::unexpected<Error> fail_next(std::string text) const {
    return std::unexpected(Error{std::move(text), position_at(s_, std::min(s_.size(), i_ + 1))});
  }
  // An error found after reading up to `offset`.
  std::unexpected<Error> fail_at(std::string text, std::size_t offset) const {
    return std::unexpected(Error{std::move(text), position_at(s_, offset)});
  }

  // Stops at the first differing byte, so "nulx" fails at column 4. What follows the word is left
  // to the caller: "nullx" reads as null and parse() then reports trailing characters.
  Status word(std::string_view w) {
    for (std::size_t k = 0; k < w.size(); ++k, ++i_) {
      if (at_end()) return fail_at("EOF while parsing a value", i_);
      if (s_[i_] != w[k]) return fail_at("expected ident", i_ + 1);
    }
    return {};
  }

  void digits() {
    while (!at_end() && is_digit(s_[i_])) ++i_;
  }

  // Consumes nothing. Called after a minus sign, a decimal point and an exponent mark, it makes
  // "-", "1." and "1e+" errors.
  Status need_digit() {
    if (at_end()) return fail_at("EOF while parsing a value", i_);
    if (!is_digit(s_[i_])) return fail_next("invalid number");
    return {};
  }

  Status number(Value& v) {
    std::size_t start = i_;
    bool negative = s_[i_] == '-';
    if (negative) ++i_;
    if (auto ok = need_digit(); !ok) return ok;
    // A leading zero must be the whole integer part: "0.5" passes, "01" fails at column 2.
    if (s_[i_] == '0') {
      ++i_;
      if (!at_end() && is_digit(s_[i_])) return fail_next("invalid number");
    } else {
      digits();
    }
    bool integral = true;
    if (!at_end() && s_[i_] == '.') {
      ++i_, integral = false;
      if (auto ok = need_digit(); !ok) return ok;
      digits();
    }
    if (!at_end() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_, integral = false;
      if (!at_end() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (auto ok = need_digit(); !ok) return ok;
      digits();
    }
    const char* first = s_.data() + start;
    const char* last = s_.data() + i_;
    // Integers keep their exact value while they fit 64 bits. A larger one, such as
    // 18446744073709551616, falls through and is stored as a double.
    if (integral) {
      if (!negative) {
        std::uint64_t u;
        if (std::from_chars(first, last, u).ec == std::errc{}) {
          v.type = Value::Type::unsigned_int, v.unsigned_int = u;
          return {};
        }
      } else {
        std::int64_t n;
        // "-0" parses to 0 here and is turned away, so it becomes the double -0.0 and keeps its
        // sign.
        if (std::from_chars(first, last, n).ec == std::errc{} && n < 0) {
          v.type = Value::Type::negative_int, v.negative_int = n;
          return {};
        }
      }
    }
    v.type = Value::Type::floating;
    double d = 0;
    auto [ptr, ec] = std::from_chars(first, last, d);
    // from_chars gives the same code for too large and too small, and leaves d unset in both
    // cases, so the token itself has to decide. Too small is accepted as a zero with the token's
    // sign: "-1e-400" reads as -0.0.
    if (ec == std::errc::result_out_of_range) {
      if (overflows(std::string_view(first, static_cast<std::size_t>(last - first))))
        return fail_at("number out of range", i_);
      d = negative ? -0.0 : 0.0;
    } else if (ec != std::errc{} || ptr != last) {
      return fail_at("invalid number", i_);
    }
    v.floating = d;
    return {};
  }

  // Whether an out-of-range number token is too large (rather than too small) for a double.
  static bool overflows(std::string_view token) {
    // Treats the number as 0.d... times ten to the power `scale`: "123" gives 3, "0.001" gives -2.
    // Adding the written exponent then shows the side of 1 it lies on, which is enough for a token
    // already known to be out of range. "1e400" gives 401, too large; "1e-400" gives -399, too
    // small.
    std::size_t k = token.starts_with('-') ? 1 : 0;
    long long scale = 0;  // decimal exponent of the first significant digit, plus one
    bool seen = false, fraction = false;
    for (; k < token.size() && token[k] != 'e' && token[k] != 'E'; ++k) {
      char c = token[k];
      if (c == '.') {
        fraction = true;
      } else if (!seen && c == '0') {
        if (fraction) --scale;
      } else if (!seen) {
        seen = true;
        if (!fraction) ++scale;
      } else if (!fraction) {
        ++scale;
      }
    }
    long long exponent = 0;
    if (k < token.size()) {
      ++k;
      bool minus = k < token.size() && token[k] == '-';
      if (k < token.size() && (token[k] == '-' || token[k] == '+')) ++k;
      // The cap keeps a very long exponent from overflowing the arithmetic.
      for (; k < token.size(); ++k) exponent = std::min(exponent * 10 + (token[k] - '0'), 1'000'000'000LL);
      if (minus) exponent = -exponent;
    }
    return scale + exponent > 0;
  }

  // Expects i_ on the opening quote and leaves it past the closing one. Decoded bytes are appended
  // to `out` as they are read, so after a fault it holds the part before it.
  Status string(std::string& out) {
    ++i_;  // the opening quote
    while (true) {
      if (at_end()) return fail_at("EOF while parsing a string", i_);
      auto c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return {};
      }
      if (c == '\\') {
        ++i_;
        if (auto ok = escape(out); !ok) return ok;
        continue;
      }
      if (c < 0x20) return fail_at("control character (\\u0000-\\u001F) found while parsing a string", i_ + 1);
      if (c < 0x80) {
        out += static_cast<char>(c);
        ++i_;
        continue;
      }
      // Bytes from 0x80 up are copied a whole sequence at a time; a length of 0 is refused at its
      // first byte.
      std::size_t n = text::sequence_length(s_, i_);
      if (n == 0) return fail_at("invalid unicode code point", i_ + 1);
      out.append(s_.substr(i_, n));
      i_ += n;
    }
  }

  // Starts just after the `u` and leaves i_ past the fourth digit; both letter cases are accepted,
  // so "00e9" and "00E9" give 0xE9.
  Result<std::uint32_t> hex4() {
    std::uint32_t cp = 0;
    for (int k = 0; k < 4; ++k, ++i_) {
      if (at_end()) return fail_at("EOF while parsing a string", i_);
      int d = hex_digit(s_[i_]);
      if (d < 0) return fail_at("invalid escape", i_ + 1);
      cp = cp * 16 + static_cast<std::uint32_t>(d);
    }
    return cp;
  }

  // Entered with i_ just past the backslash.
  Status escape(std::string& out) {
    if (at_end()) return fail_at("EOF while parsing a string", i_);
    char c = s_[i_++];
    switch (c) {
      case '"':
        out += '"';
        return {};
      case '\\':
        out += '\\';
        return {};
      case '/':
        out += '/';
        return {};
      case 'b':
        out += '\b';
        return {};
      case 'f':
        out += '\f';
        return {};
      case 'n':
        out += '\n';
        return {};
      case 'r':
        out += '\r';
        return {};
      case 't':
        out += '\t';
        return {};
      case 'u':
        break;
      default:
        return fail_at("invalid escape", i_);
    }
    auto cp = hex4();
    ZARNU_PROPAGATE(cp);
    // A trailing surrogate is valid only as the second half of a pair, which is consumed below, so
    // meeting one first is an error.
    if (*cp >= 0xDC00 && *cp <= 0xDFFF) return fail_at("invalid unicode code point", i_);
    if (*cp >= 0xD800 && *cp <= 0xDBFF) {
      if (i_ >= s_.size()) return fail_at("EOF while parsing a string", i_);
      if (s_[i_] != '\\') return fail_at("lone leading surrogate in hex escape", i_);
      if (i_ + 1 >= s_.size()) return fail_at("EOF while parsing a string", s_.size());
      if (s_[i_ + 1] != 'u') return fail_at("lone leading surrogate in hex escape", i_);
      i_ += 2;
      auto low = hex4();
      ZARNU_PROPAGATE(low);
      if (*low < 0xDC00 || *low > 0xDFFF) return fail_at("lone leading surrogate in hex escape", i_);
      *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
    }
    text::append_utf8(out, *cp);
    return {};
  }

  Status array(Value& v) {
    v.type = Value::Type::array;
    skip_space();
    if (at_end()) return fail_next("EOF while parsing a list");
    if (s_[i_] == ']') {
      ++i_;
      return {};
    }
    while (true) {
      // The element is read in place inside `items`, so a partly read one stays there when its
      // reading fails.
      if (auto ok = value(v.items.emplace_back()); !ok) return ok;
      skip_space();
      if (at_end()) return fail_next("EOF while parsing a list");
      if (s_[i_] == ']') {
        ++i_;
        return {};
      }
      if (s_[i_] != ',') return fail_next("expected `,` or `]`");
      ++i_;
      skip_space();
      // Without this check "[1,]" would be reported as a missing value. If the text ends after the
      // comma, value() reports the end on the next round.
      if (!at_end() && s_[i_] == ']') return fail_next("trailing comma");
    }
  }

  Status object(Value& v) {
    v.type = Value::Type::object;
    skip_space();
    if (at_end()) return fail_next("EOF while parsing an object");
    if (s_[i_] == '}') {
      ++i_;
      return {};
    }
    while (true) {
      if (at_end()) return fail_next("EOF while parsing a value");
      if (s_[i_] != '"') return fail_next("key must be a string");
      // The member is built aside and added only once its colon is read, so a fault in the name or
      // the colon leaves no member behind, while a fault in the value leaves the member with its
      // value marked as cut off.
      Member m;
      if (auto ok = string(m.name); !ok) return ok;
      m.name_end = i_;
      skip_space();
      if (at_end()) return fail_next("EOF while parsing an object");
      if (s_[i_] != ':') return fail_next("expected `:`");
      ++i_;
      // Appended without looking for an equal name, which is how duplicates survive in text order.
      Member& member = v.members.emplace_back(std::move(m));
      if (auto ok = value(member.value); !ok) return ok;
      skip_space();
      if (at_end()) return fail_next("EOF while parsing an object");
      if (s_[i_] == '}') {
        ++i_;
        return {};
      }
      if (s_[i_] != ',') return fail_next("expected `,` or `}`");
      ++i_;
      skip_space();
      if (!at_end() && s_[i_] == '}') return fail_next("trailing comma");
    }
  }

  std::string_view s_;
  std::size_t i_;
  std::size_t open_ = 0;
};

}  // namespace

// On failure the partly read value is dropped; call read_value() to keep it.
Result<Value> parse_value(std::string_view text, std::size_t& offset) {
  Value v;
  ZARNU_PROPAGATE(read_value(text, offset, v));
  return v;
}

Status read_value(std::string_view text, std::size_t& offset, Value& out) {
  Parser p(text, offset);
  // Clears what a reused `out` held, since the parser appends to its strings and lists.
  out = Value{};
  auto ok = p.value(out);
  // On failure the caller's offset stays where it was.
  if (ok) offset = p.offset();
  return ok;
}

Status expect_end(std::string_view text, std::size_t offset) {
  return Parser(text, offset).end();
}

Result<Value> parse(std::string_view text) {
  std::size_t offset = 0;
  auto v = parse_value(text, offset);
  if (!v) return v;
  ZARNU_PROPAGATE(expect_end(text, offset));
  return v;
}

}  // namespace zarnu::json
