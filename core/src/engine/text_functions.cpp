/*
 * Registers four scalar functions with DuckDB, two that rewrite text and two that test it. The
 * per-text work sits in plain functions over string views, and the templates text_rows and
 * tested_rows wrap them as callbacks that walk a chunk and carry NULL through. The rewriting
 * functions append to a caller's string, so one buffer serves a whole chunk. The same per-text
 * functions also back the direct C++ calls, which keeps both routes in agreement.
 */
#include "engine/text_functions.hpp"

#include <unicode/uchar.h>

#include <algorithm>

#include "text/utf8.hpp"

namespace zarnu::engine {
namespace {

bool ascii_separator(unsigned char c) {
  return c == ' ' || c == '-' || c == '\'' || c == '/' || c == '.' || c == '\n';
}

// Walks the text once, with starts telling whether the next character begins a word:
// "o'neil-smith" becomes "O'Neil-Smith". Nothing is lowered here, so capitals already in the text
// stay.
void title_case_into(std::string_view lowered, std::string& out) {
  bool starts = true;
  for (std::size_t at = 0; at < lowered.size();) {
    const auto c = static_cast<unsigned char>(lowered[at]);
    if (c < 0x80) {
      out.push_back(starts && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c));
      // Every other ASCII byte ends the word start, digits and brackets included: "3rd" and
      // "(abc)" stay as they are.
      starts = ascii_separator(c);
      ++at;
      continue;
    }
    const text::Char ch = text::decode(lowered, at);
    // The typographic apostrophe is the one separator outside ASCII, so it is tested after
    // decoding.
    if (ch.code == U'\u2019') {
      out.append(lowered.substr(at, ch.size));
      starts = true;
    } else if (starts) {
      // The simple one-to-one mapping, as the engine's upper() maps each character; the engine alone gives the
      // sharp s a capital.
      const auto upper =
          ch.code == U'\u00DF' ? U'\u1E9E' : static_cast<char32_t>(u_toupper(static_cast<UChar32>(ch.code)));
      // A character without a capital keeps its original bytes instead of being encoded again.
      if (upper == ch.code)
        out.append(lowered.substr(at, ch.size));
      else
        text::append_utf8(out, upper);
      starts = false;
    } else {
      out.append(lowered.substr(at, ch.size));
    }
    at += ch.size;
  }
}

// The signs and the white space a regular expression's \s matches (tab, line feed, form feed, carriage return,
// space), by their bytes; UTF-8 never matches a sign's bytes inside another character.
std::size_t sign_length(std::string_view s, std::size_t at) {
  static constexpr std::string_view SIGNS[] = {"\u20AC", "\u00A3", "\u00A5", "\u20B9"};
  // The byte is read unchecked, so the caller must keep at below the text's size.
  switch (s[at]) {
    case '$':
    case '\t':
    case '\n':
    case '\f':
    case '\r':
    case ' ':
      return 1;
    default:
      break;
  }
  // Every sign above starts with a byte past ASCII; the reading runs on every row a sort by text reads.
  if (static_cast<unsigned char>(s[at]) < 0x80) return 0;
  // The result is a length in bytes, which differs by sign: 3 for the euro, 2 for the pound.
  for (std::string_view sign : SIGNS)
    if (s.substr(at, sign.size()) == sign) return sign.size();
  return 0;
}

bool digit(char c) {
  return c >= '0' && c <= '9';
}

// The shape (1,234,567.89) with the parentheses, the minus and the decimals optional.
bool thousands_shape(std::string_view s) {
  std::size_t at = 0;
  // Steps over c if it comes next and reports whether it did; callers that ignore the result treat
  // the character as optional.
  const auto take = [&](char c) {
    if (at < s.size() && s[at] == c) return ++at, true;
    return false;
  };
  take('(');
  take('-');
  std::size_t run = 0;
  while (at < s.size() && digit(s[at]) && run < 4) ++at, ++run;
  // The loop above stops at the fourth digit, enough to refuse "1234,567", whose first group is
  // too long.
  if (run == 0 || run > 3) return false;
  std::size_t groups = 0;
  while (take(',')) {
    // Each comma must be followed by exactly three digits: "12,34" fails here, and in "1,2345" the
    // spare digit fails the end check.
    for (int k = 0; k < 3; ++k)
      if (!(at < s.size() && digit(s[at++]))) return false;
    ++groups;
  }
  // Without a comma there is nothing to remove, so plain numbers are refused too.
  if (groups == 0) return false;
  if (take('.')) {
    // A point needs at least one digit after it, so "1,234." is not the shape.
    if (!(at < s.size() && digit(s[at]))) return false;
    while (at < s.size() && digit(s[at])) ++at;
  }
  take(')');
  // Anything left over refuses the text as a whole.
  return at == s.size();
}

// Signs and blanks go first, because the shape test and the parenthesis test look at the exact
// first and last characters. "($ 1,234.50)" becomes "(1,234.50)", then "(1234.50)", then
// "-1234.50".
void money_into(std::string_view text, std::string& out) {
  // Written straight into out and mended in place: a text of its own per row cost an allocation per row.
  const std::size_t start = out.size();
  for (std::size_t at = 0; at < text.size();) {
    if (const std::size_t n = sign_length(text, at)) {
      at += n;
      continue;
    }
    out.push_back(text[at++]);
  }
  // Commas go only when they group thousands; "12,34" keeps its comma.
  if (thousands_shape(std::string_view(out).substr(start)))
    out.erase(std::remove(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(), ','), out.end());
  // Independent of the shape test, so "(50)" becomes "-50" as well. The size check keeps a lone
  // "(" from being read as both ends.
  if (out.size() - start >= 2 && out[start] == '(' && out.back() == ')') {
    out[start] = '-';
    out.pop_back();
  }
}

// One chunk of rows per call, NULL kept NULL.
template <void (*Transform)(std::string_view, std::string&)>
void text_rows(duckdb_function_info, duckdb_data_chunk input, duckdb_vector output) {
  const idx_t rows = duckdb_data_chunk_get_size(input);
  duckdb_vector in = duckdb_data_chunk_get_vector(input, 0);
  auto* texts = static_cast<duckdb_string_t*>(duckdb_vector_get_data(in));
  // A null mask means that every row is valid, hence the test of valid before each lookup.
  uint64_t* valid = duckdb_vector_get_validity(in);
  uint64_t* out_valid = nullptr;
  std::string done;
  for (idx_t row = 0; row < rows; ++row) {
    if (valid && !duckdb_validity_row_is_valid(valid, row)) {
      // The output mask is made at the first NULL only, and its pointer must be fetched after that
      // call, since the mask may not exist before it.
      if (!out_valid) {
        duckdb_vector_ensure_validity_writable(output);
        out_valid = duckdb_vector_get_validity(output);
      }
      duckdb_validity_set_row_invalid(out_valid, row);
      continue;
    }
    // Clearing keeps the capacity, so later rows seldom allocate. Without it each result would
    // also carry the rows before it.
    done.clear();
    // The address of the element is passed because DuckDB keeps short strings inside the struct
    // itself; a copy of the struct would leave the view dangling.
    Transform(std::string_view(duckdb_string_t_data(&texts[row]), duckdb_string_t_length(texts[row])), done);
    duckdb_vector_assign_string_element_len(output, row, done.data(), done.size());
  }
}

// The same for a test of the text.
template <bool (*Test)(std::string_view)>
void tested_rows(duckdb_function_info, duckdb_data_chunk input, duckdb_vector output) {
  const idx_t rows = duckdb_data_chunk_get_size(input);
  duckdb_vector in = duckdb_data_chunk_get_vector(input, 0);
  auto* texts = static_cast<duckdb_string_t*>(duckdb_vector_get_data(in));
  uint64_t* valid = duckdb_vector_get_validity(in);
  auto* out = static_cast<bool*>(duckdb_vector_get_data(output));
  // Chunks without a mask take the plain loop below and skip the check on each row.
  if (valid) {
    duckdb_vector_ensure_validity_writable(output);
    uint64_t* out_valid = duckdb_vector_get_validity(output);
    for (idx_t row = 0; row < rows; ++row) {
      if (!duckdb_validity_row_is_valid(valid, row)) {
        duckdb_validity_set_row_invalid(out_valid, row);
        // The slot under a NULL still gets a defined value.
        out[row] = false;
        continue;
      }
      out[row] = Test(std::string_view(duckdb_string_t_data(&texts[row]), duckdb_string_t_length(texts[row])));
    }
    return;
  }
  for (idx_t row = 0; row < rows; ++row)
    out[row] = Test(std::string_view(duckdb_string_t_data(&texts[row]), duckdb_string_t_length(texts[row])));
}

bool register_one(duckdb_connection con, std::string_view name, duckdb_scalar_function_t body,
                  duckdb_type returns = DUCKDB_TYPE_VARCHAR) {
  duckdb_scalar_function f = duckdb_create_scalar_function();
  // The C call needs a terminating zero, which a string_view does not promise; the temporary
  // string lives until the call returns.
  duckdb_scalar_function_set_name(f, std::string(name).c_str());
  duckdb_logical_type varchar = duckdb_create_logical_type(DUCKDB_TYPE_VARCHAR);
  duckdb_logical_type result = duckdb_create_logical_type(returns);
  duckdb_scalar_function_add_parameter(f, varchar);
  duckdb_scalar_function_set_return_type(f, result);
  duckdb_destroy_logical_type(&result);
  duckdb_destroy_logical_type(&varchar);
  duckdb_scalar_function_set_function(f, body);
  // The result is kept so that the function handle is destroyed on success and on failure alike.
  const bool ok = duckdb_register_scalar_function(con, f) == DuckDBSuccess;
  duckdb_destroy_scalar_function(&f);
  return ok;
}

}  // namespace

std::string title_case_lowered(std::string_view lowered) {
  std::string out;
  out.reserve(lowered.size());
  title_case_into(lowered, out);
  return out;
}

std::string money_text(std::string_view text) {
  std::string out;
  money_into(text, out);
  return out;
}

bool identifier_shape(std::string_view text) {
  const std::size_t n = text.size();
  if (n < 6) return false;
  // From 13 bytes on the content no longer matters, so long texts are not scanned.
  if (n >= 13) return true;
  bool dash = false, plus = false;
  unsigned dots = 0;
  for (const char c : text) {
    if (c == '@') return true;
    dash |= c == '-';
    plus |= c == '+';
    dots += c == '.';
  }
  // Reached with 6 to 12 bytes and no "@"; each mark counts only from its own minimum length.
  return (n >= 11 && dash) || (n >= 10 && plus) || (n >= 7 && dots >= 3);
}

bool formula_start(std::string_view text) {
  if (text.empty()) return true;
  // As a signed char, a byte from 0x80 up would be negative and pass the <= ' ' test, so accented
  // first letters would count as formula starts.
  const auto first = static_cast<unsigned char>(text.front());
  return first <= ' ' || first == '+' || first == '-' || first == '=' || first == '@' || first == 0x7F;
}

// Stops at the first refusal; functions registered before it are not taken back.
bool register_text_functions(duckdb_connection con) {
  return register_one(con, TITLE_CASE_FUNCTION, text_rows<title_case_into>) &&
         register_one(con, MONEY_TEXT_FUNCTION, text_rows<money_into>) &&
         register_one(con, IDENTIFIER_SHAPE_FUNCTION, tested_rows<identifier_shape>, DUCKDB_TYPE_BOOLEAN) &&
         register_one(con, FORMULA_START_FUNCTION, tested_rows<formula_start>, DUCKDB_TYPE_BOOLEAN);
}

}  // namespace zarnu::engine
