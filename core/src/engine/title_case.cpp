/*
 * Title-cases text already in lower case, for direct callers and as a DuckDB scalar function. Both
 * routes end in title_case_into, which appends to a string the caller owns: title_case_lowered
 * gives it a fresh one, and the chunk callback one buffer that it clears for each row.
 */
#include "engine/title_case.hpp"

#include <unicode/uchar.h>

#include "text/utf8.hpp"

namespace zarnu::engine {
namespace {

bool ascii_separator(unsigned char c) {
  return c == ' ' || c == '-' || c == '\'' || c == '/' || c == '.' || c == '\n';
}

// One page of text per call: every row read as the engine hands it, NULL kept NULL.
void title_case_rows(duckdb_function_info, duckdb_data_chunk input, duckdb_vector output) {
  const idx_t rows = duckdb_data_chunk_get_size(input);
  duckdb_vector in = duckdb_data_chunk_get_vector(input, 0);
  auto* texts = static_cast<duckdb_string_t*>(duckdb_vector_get_data(in));
  uint64_t* valid = duckdb_vector_get_validity(in);
  uint64_t* out_valid = nullptr;
  std::string cased;
  for (idx_t row = 0; row < rows; ++row) {
    if (valid && !duckdb_validity_row_is_valid(valid, row)) {
      // Chunks without NULL never pay for an output mask; the first NULL creates it and later ones
      // reuse the pointer.
      if (!out_valid) {
        duckdb_vector_ensure_validity_writable(output);
        out_valid = duckdb_vector_get_validity(output);
      }
      duckdb_validity_set_row_invalid(out_valid, row);
      continue;
    }
    const std::string_view text(duckdb_string_t_data(&texts[row]), duckdb_string_t_length(texts[row]));
    // title_case_into appends, so the last row's text must go first.
    cased.clear();
    title_case_into(text, cased);
    duckdb_vector_assign_string_element_len(output, row, cased.data(), cased.size());
  }
}

}  // namespace

void title_case_into(std::string_view lowered, std::string& out) {
  // True at the outset, so the first character is raised without a separator before it.
  bool starts = true;
  for (std::size_t at = 0; at < lowered.size();) {
    const auto c = static_cast<unsigned char>(lowered[at]);
    if (c < 0x80) {
      out.push_back(starts && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c));
      // Set from this byte alone: after "a. b" has passed the point and the space, b is still at a
      // word start.
      starts = ascii_separator(c);
      ++at;
      continue;
    }
    const text::Char ch = text::decode(lowered, at);
    if (ch.code == U'\u2019') {
      out.append(lowered.substr(at, ch.size));
      // Makes a typographic apostrophe act like the ASCII one, so the letter after it is raised.
      starts = true;
    } else if (starts) {
      // The simple one-to-one mapping, as the engine's upper() maps each character; the engine alone gives the
      // sharp s a capital.
      const auto upper =
          ch.code == U'\u00DF' ? U'\u1E9E' : static_cast<char32_t>(u_toupper(static_cast<UChar32>(ch.code)));
      if (upper == ch.code)
        out.append(lowered.substr(at, ch.size));
      else
        text::append_utf8(out, upper);
      // Later characters of the word are copied unchanged, so in "élan" only the é is raised.
      starts = false;
    } else {
      out.append(lowered.substr(at, ch.size));
    }
    at += ch.size;
  }
}

std::string title_case_lowered(std::string_view lowered) {
  std::string out;
  // A first guess at the size: a capital can take more bytes than its small letter, and the string
  // then grows.
  out.reserve(lowered.size());
  title_case_into(lowered, out);
  return out;
}

bool register_title_case(duckdb_connection con) {
  duckdb_scalar_function f = duckdb_create_scalar_function();
  duckdb_scalar_function_set_name(f, std::string(TITLE_CASE_FUNCTION).c_str());
  duckdb_logical_type varchar = duckdb_create_logical_type(DUCKDB_TYPE_VARCHAR);
  duckdb_scalar_function_add_parameter(f, varchar);
  // One type handle serves both parameter and result, and is destroyed once both are set.
  duckdb_scalar_function_set_return_type(f, varchar);
  duckdb_destroy_logical_type(&varchar);
  duckdb_scalar_function_set_function(f, title_case_rows);
  const bool ok = duckdb_register_scalar_function(con, f) == DuckDBSuccess;
  // The handle is freed whether or not the engine accepted the function.
  duckdb_destroy_scalar_function(&f);
  return ok;
}

}  // namespace zarnu::engine
