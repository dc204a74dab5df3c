/*
 * Reads the rejects tables of a working database and puts them into words for people. The total
 * comes from the info table where it can be read, so it may exceed the number of rows kept. The
 * paged and the by-line readers build a SELECT over the same columns and hand it to one parser,
 * which relies on their order. Nothing is cached, so each call queries the connection again.
 */
#include "engine/rejects.hpp"

#include <algorithm>
#include <charconv>

#include "engine/one_integer.hpp"
#include "text/propagate.hpp"

namespace zarnu::engine {
namespace {

std::string upper(std::string text) {
  // Only ASCII letters change, whatever the locale, so the other bytes of UTF-8 text pass through
  // untouched.
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool has(const std::string& text, std::string_view word) {
  return text.find(word) != std::string::npos;
}

}  // namespace

std::string first_line(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  // The sizes differ only when a line feed was found: "a\r\nb" gives "a", while "a\r" keeps its
  // carriage return.
  if (line.size() != text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  return std::string(line);
}

std::uint64_t reject_count(Connection& con) {
  auto count = one_integer(con, std::string("SELECT total FROM ") + REJECTS_INFO_TABLE);
  // Without a readable total the kept rows are counted, which is lower if some were left out.
  if (!count) count = one_integer(con, std::string("SELECT count(*) FROM ") + REJECTS_TABLE);
  return count && *count > 0 ? static_cast<std::uint64_t>(*count) : 0;
}

bool rejects_uncaptured(Connection& con) {
  auto count = one_integer(con, std::string("SELECT count(*) FROM ") + REJECTS_INFO_TABLE + " WHERE NOT captured");
  // A failed query gives false here, the same as finding no uncaptured entry.
  return count && *count > 0;
}

std::optional<std::string> rejects_note(Connection& con) {
  if (rejects_uncaptured(con))
    return "Some lines may have been skipped because they could not be read, and they could not be kept to show "
           "here.";
  std::uint64_t total = reject_count(con);
  auto kept = one_integer(con, std::string("SELECT count(*) FROM ") + REJECTS_TABLE);
  // With a total of 250000 and 100000 rows kept the note names both; with equal numbers there is
  // no note.
  if (kept && *kept >= 0 && total > static_cast<std::uint64_t>(*kept))
    return std::to_string(total) + " lines could not be read; the first " + std::to_string(*kept) +
           " of them are shown here.";
  return std::nullopt;
}

namespace {

constexpr const char* REJECT_COLUMNS = "SELECT line, column_name, error_type, csv_line, error_message FROM ";

std::expected<std::vector<Reject>, std::string> read_rejects(Connection& con, const std::string& sql) {
  auto rows = con.query(sql);
  ZARNU_PROPAGATE(rows);
  std::vector<Reject> page;
  for (const auto& row : rows->cells) {
    Reject reject;
    if (row[0]) {
      std::int64_t line = 0;
      auto [end, error] = std::from_chars(row[0]->data(), row[0]->data() + row[0]->size(), line);
      // A NULL, partly numeric or non-positive line number leaves the line at 0 instead of failing
      // the whole page.
      if (error == std::errc() && end == row[0]->data() + row[0]->size() && line > 0)
        reject.line = static_cast<std::uint64_t>(line);
    }
    reject.column = row[1].value_or("");
    reject.kind = row[2].value_or("");
    reject.text = row[3].value_or("");
    reject.message = first_line(row[4].value_or(""));
    page.push_back(std::move(reject));
  }
  return page;
}

}  // namespace

std::expected<std::vector<Reject>, std::string> rejects(Connection& con, std::uint64_t offset, std::uint64_t limit) {
  return read_rejects(con, std::string(REJECT_COLUMNS) + REJECTS_TABLE + " ORDER BY line LIMIT " +
                               std::to_string(limit) + " OFFSET " + std::to_string(offset));
}

std::expected<std::vector<Reject>, std::string> rejects_at(Connection& con, std::span<const std::uint64_t> lines) {
  std::vector<Reject> found;
  // In batches, so that a long choice never makes one huge statement.
  constexpr std::size_t BATCH = 1000;
  // A choice of 2500 lines runs three queries, of 1000, 1000 and 500 numbers; an empty choice runs
  // none.
  for (std::size_t at = 0; at < lines.size(); at += BATCH) {
    std::string list;
    for (std::size_t i = at; i < std::min(lines.size(), at + BATCH); ++i) {
      if (!list.empty()) list += ',';
      list += std::to_string(lines[i]);
    }
    auto page =
        read_rejects(con, std::string(REJECT_COLUMNS) + REJECTS_TABLE + " WHERE line IN (" + list + ") ORDER BY line");
    if (!page) return page;
    for (auto& reject : *page) found.push_back(std::move(reject));
  }
  // Each batch is ordered only within itself, so the joined list needs its own sort.
  std::stable_sort(found.begin(), found.end(), [](const Reject& a, const Reject& b) { return a.line < b.line; });
  return found;
}

std::string reject_reason(const Reject& reject) {
  const std::string kind = upper(reject.kind);
  // The first match wins, and the words are looked for anywhere in the uppercased kind, so "Too
  // Many Columns" matches here.
  if (has(kind, "TOO MANY")) return "This line has more values than there are columns.";
  if (has(kind, "MISSING")) return "This line has fewer values than there are columns.";
  if (has(kind, "UNQUOTED") || has(kind, "QUOTE")) return "A quotation mark on this line is not closed.";
  if (has(kind, "CAST") || has(kind, "TYPE")) {
    if (reject.column.empty()) return "A value on this line is not the kind of value expected.";
    return "The value in " + reject.column + " is not the kind of value expected.";
  }
  if (has(kind, "LINE SIZE")) return "This line is longer than the reader can hold.";
  if (!reject.message.empty()) return reject.message;
  return "This line could not be read.";
}

}  // namespace zarnu::engine
