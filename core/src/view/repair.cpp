/*
 * Cuts each rejected line into fields with a character-by-character CSV state machine and turns
 * the result into view steps. split_line drives index::csv_step, which reports to a FirstRecord;
 * repair_row fits the fields to the width; repair_ops writes surplus values into CASE expressions
 * keyed on row ids. Those ids are worked out from the order of the lines before the rows exist, so
 * that order must stay the same in the add_rows step.
 */
#include "view/repair.hpp"

#include <algorithm>
#include <string>

#include "index/csv_step.hpp"
#include "state/view.hpp"
#include "text/case.hpp"

namespace zarnu::view {

namespace {

// Collects the fields of the first record only; bytes after its end are ignored.
struct FirstRecord {
  std::vector<std::string> fields;
  std::string field;
  bool started = false, ended = false;
  void keep(char c) {
    started = true;
    field.push_back(c);
  }
  void end_field() {
    started = true;
    fields.push_back(std::move(field));
    // A moved-from string has no specified content, so the buffer is emptied explicitly before the
    // next field.
    field.clear();
  }
  void end_record() {
    fields.push_back(std::move(field));
    field.clear();
    ended = true;
  }
};

std::string quote_sql_text(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out.push_back('\'');
  for (char c : value) {
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

// Both sides are folded, so an existing "Column 4" blocks "column 4".
bool taken(std::span<const std::string> columns, const std::string& name) {
  const std::string folded = text::ascii_lower(name);
  return std::any_of(columns.begin(), columns.end(),
                     [&](const std::string& c) { return text::ascii_lower(c) == folded; });
}

}  // namespace

std::vector<std::string> split_line(std::string_view line) {
  FirstRecord on;
  auto state = index::ScanState::RecordStart;
  for (char c : line) {
    state = index::csv_step(state, c, ',', on);
    if (on.ended) return std::move(on.fields);
  }
  switch (state) {
    case index::ScanState::RecordStart:  // nothing but line ends
      // An empty line also ends here and gives one empty field, not an empty list.
      return {std::string(line)};
    case index::ScanState::Quoted:  // a quoted field that never closes: the reader fails on it
      return {std::string(line)};
    default:
      // The text ran out without a line end, so the last field is still open: "a,b" gets its "b"
      // only from this call.
      on.end_record();
      return std::move(on.fields);
  }
}

std::vector<std::string> repair_row(std::string_view line, std::size_t width, bool keep_extra) {
  auto fields = split_line(line);
  if (fields.size() < width)
    fields.resize(width);
  else if (fields.size() > width && !keep_extra)
    fields.resize(width);
  return fields;
}

std::vector<state::Op> repair_ops(std::span<const std::string> columns, std::span<const RejectedLine> lines,
                                  bool keep_extra, std::uint64_t first_added, std::span<const std::string> also_taken) {
  std::vector<state::Op> out;
  if (lines.empty()) return out;
  const std::size_t width = columns.size();
  std::vector<std::vector<std::string>> rows;
  rows.reserve(lines.size());
  std::size_t longest = 0;
  for (const auto& [number, line] : lines) {
    rows.push_back(repair_row(line, width, keep_extra));
    longest = std::max(longest, rows.back().size());
  }
  std::vector<std::string> names(columns.begin(), columns.end());
  names.insert(names.end(), also_taken.begin(), also_taken.end());
  // Without keep_extra no row is longer than the width, so this loop does not run.
  for (std::size_t i = width; i < longest; ++i) {
    std::string whens;
    for (std::size_t r = 0; r < rows.size(); ++r) {
      // Empty values need no WHEN, as the ELSE branch already gives an empty text.
      if (i >= rows[r].size() || rows[r][i].empty()) continue;
      if (!whens.empty()) whens.push_back(' ');
      whens +=
          "WHEN " + std::to_string(state::ADDED_ROW_BASE + first_added + r) + " THEN " + quote_sql_text(rows[r][i]);
    }
    // A skipped position still counts in the numbering: at width 3 with nothing in the fourth
    // field, the first step is "column 5".
    if (whens.empty()) continue;
    const std::string base = "column " + std::to_string(i + 1);
    std::string name = base;
    for (std::size_t k = 2; taken(names, name); ++k) name = base + " (" + std::to_string(k) + ")";
    names.push_back(name);
    out.emplace_back(state::Op::AddColumn{name, "CASE __rid " + whens + " ELSE '' END", std::nullopt});
  }
  std::vector<std::uint64_t> numbers;
  numbers.reserve(lines.size());
  // The surplus may be cut only now, after the CASE expressions above have read it.
  for (auto& row : rows) row.resize(width);
  for (const auto& [number, line] : lines) numbers.push_back(number);
  out.emplace_back(state::Op::AddRows{std::move(rows), std::move(numbers), std::nullopt});
  return out;
}

}  // namespace zarnu::view
