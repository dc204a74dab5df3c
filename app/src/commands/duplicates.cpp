// Duplicate-row answers.
#include "commands/duplicates.hpp"

#include <algorithm>
#include <chrono>

#include "commands/sql_answers.hpp"
#include "commands/state.hpp"
#include "dates/words.hpp"
#include "engine/sql_template.hpp"
#include "query_guard/run_query.hpp"
#include "replies/wording.hpp"
#include "text/propagate.hpp"

namespace zarnu::commands {

namespace {

// A missing cell, text that does not start with a number, or a value too large for 64 bits all
// count as 0, so an odd reply from the engine never throws out of the answer.
std::int64_t number(const std::optional<std::string>& cell) {
  if (!cell) return 0;
  try {
    return std::stoll(*cell);
  } catch (const std::exception&) {
    return 0;
  }
}

// "1 row repeats", "2 rows repeat": the label and the verb follow the count.
std::string repeat_words(std::int64_t repeats, const std::string& label) {
  const bool one = repeats == 1;
  // The cast needs a count that is not negative; the caller only gets here with at least 1.
  return dates::commas(static_cast<std::uint64_t>(repeats)) + " " + label + (one ? " repeats" : "s repeat");
}

}  // namespace

std::expected<replies::AskOut, Failure> duplicates_answer(engine::Connection& con, std::string_view relation,
                                                          const std::vector<std::string>& cols,
                                                          const std::optional<std::string>& one,
                                                          std::string_view mode) {
  const Clock::time_point start = Clock::now();
  // This list drives both the SELECT and the table's headings, so its order must stay the same for
  // both.
  std::vector<std::string> compared = one ? std::vector<std::string>{*one} : cols;
  std::string expr;
  for (const std::string& column : compared) {
    if (!expr.empty()) expr += ", ";
    expr += engine::quote_ident(column);
  }
  const std::string label = one ? *one + " value" : "row";
  // Counting the rows of a DISTINCT subquery keeps NULL as a value of its own, which
  // count(DISTINCT ...) would skip: for A, A, NULL, NULL it gives 4 rows, 2 distinct.
  auto counted = con.fetch(engine::fill_in(
      "SELECT count(*), (SELECT count(*) FROM (SELECT DISTINCT {} FROM {})) FROM {}", {expr, relation, relation}));
  if (!counted) return std::unexpected(replies::worded(counted.error()));
  const auto& row = counted->cells.empty() ? std::vector<std::optional<std::string>>{} : counted->cells.front();
  const std::int64_t total = std::max<std::int64_t>(0, number(row.size() > 0 ? row[0] : std::nullopt));
  const std::int64_t distinct = std::max<std::int64_t>(0, number(row.size() > 1 ? row[1] : std::nullopt));
  // Counts the extra copies, not the groups: A, A, A, B, B is 5 rows and 2 distinct, so 3 repeat.
  const std::int64_t repeats = std::max<std::int64_t>(0, total - distinct);
  const auto commas = [](std::int64_t n) { return dates::commas(static_cast<std::uint64_t>(n)); };
  // An empty relation also ends here, with a total of 0.
  if (repeats < 1)
    return replies::AskOut::said("No " + label + " repeats: all " + commas(total) + " are different.", true);
  // Any mode other than "count" falls through to the listing.
  if (mode == "count")
    return replies::AskOut::said(repeat_words(repeats, label) + " an earlier one exactly, so " + commas(distinct) +
                                     " of the " + commas(total) + " are different. Nothing in the file was changed.",
                                 true);
  // The listing reads from the name view, not from the relation, so this has to succeed before it
  // runs.
  if (auto made = make_view(con, relation); !made) return std::unexpected(replies::worded(made.error()));
  // One row past what is shown, so a cut listing is known to be cut.
  const std::string listing = engine::fill_in(
      "SELECT {}, count(*) AS times_seen FROM view GROUP BY ALL HAVING count(*) > 1 ORDER BY times_seen DESC LIMIT "
      "{}",
      {expr, std::to_string(REPEATS_SHOWN + 1)});
  auto ran = query_guard::run_query(con, listing, REPEATS_SHOWN);
  if (!ran) return std::unexpected(Failure(replies::err(ran.error())));
  replies::QueryResult table;
  table.cols = compared;
  table.cols.emplace_back("times_seen");
  table.rows = std::move(ran->rows);
  table.truncated = ran->truncated;
  // Measured from the start of the function, so the counting query is included.
  table.ms =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  // The two numbers differ on purpose: for A, A, A, B, B the sentence says 3 repeat, while the
  // table lists 2 combinations, seen 3 and 2 times.
  replies::AskOut out = replies::AskOut::said(
      repeat_words(repeats, label) + " an earlier one exactly. Here are the " + (table.truncated ? "first " : "") +
          std::to_string(table.rows.size()) + " that repeat, with how often. Nothing in the file was changed; ask me " +
          "to remove duplicates when you are ready.",
      true);
  out.sql = listing;
  out.table = std::move(table);
  return out;
}

}  // namespace zarnu::commands
