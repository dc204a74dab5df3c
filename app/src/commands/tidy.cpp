// The tidy checklist: one SELECT of filtered counts over the view for every column checked, and one count of
// duplicate rows, both on a connection of their own with the tabs mutex released.
#include "commands/tidy.hpp"

#include <charconv>
#include <mutex>

#include "commands/bodies.hpp"
#include "commands/cancels.hpp"
#include "commands/fetch.hpp"
#include "commands/scan.hpp"
#include "commands/view.hpp"
#include "dates/words.hpp"
#include "engine/money.hpp"
#include "engine/sql_template.hpp"
#include "json/writer.hpp"
#include "nl/plan.hpp"
#include "redact/in_force.hpp"
#include "replies/wording.hpp"
#include "state/label_words.hpp"
#include "text/propagate.hpp"

namespace zarnu::commands {

namespace {

// Values that read as numbers neither as they stand nor once cleaned of money signs.
constexpr std::string_view JUNK =
    "count(*) FILTER (WHERE {} <> '' AND TRY_CAST({} AS DOUBLE) IS NULL AND TRY_CAST({} AS DOUBLE) IS NULL)";

// One counted expression. A column can have several, such as "money", "junk" and "space"; the tag
// views a string literal, so it needs no owner.
struct Check {
  std::string column;
  std::string_view tag;  // "money", "junk", "notnum" or "space"
};

// Reads a count out of a result cell. A null, unreadable, out-of-range or negative value gives 0,
// which later reads as nothing to propose.
std::uint64_t count_of(const std::optional<std::string>& text) {
  std::int64_t n = 0;
  if (!text) return 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), n);
  return ec == std::errc() && n > 0 ? static_cast<std::uint64_t>(n) : 0;
}

std::string ending(std::uint64_t n) {
  return std::string(state::plural(n));
}

}  // namespace

// Works in three stages: copy the names, relation and kinds under the lock, run at most two
// statements on the second connection, then turn the counts into steps. An early failure returns
// no partial list.
std::expected<std::vector<TidyStep>, Failure> tidy_steps(AppState& st, std::uint64_t number) {
  ZARNU_PROPAGATE(kinds_ready(st, number));
  std::vector<std::string> columns;
  std::vector<std::string> visible;
  std::string relation;
  engine::ColumnKinds kinds;
  std::optional<engine::Connection> con;
  {
    std::lock_guard lock(st.mutex);
    // Searched for by number, because the tabs may have been moved or closed before this lock was
    // taken.
    Tab* tab = st.tabs.find(number);
    if (!tab) return std::unexpected(Failure(Failure::Kind::not_found, TAB_CLOSED));
    if (!ingest_done(*tab).first) return std::unexpected(replies::still_reading());
    auto rel = view_relation(*tab);
    ZARNU_PROPAGATE(rel);
    const auto masked = redact::masks_in_force(tab->timeline.view(), redact::locked_by_policy(tab->headers));
    for (const auto& column : rel->columns) {
      if (masked.contains(column)) continue;
      // Tested after the mask, so masked columns use up none of the places: of 410 columns with 5
      // masked, the first 400 of the other 405 are checked.
      if (columns.size() == TIDY_COLUMNS) break;
      columns.push_back(column);
    }
    // Keeps the masked and surplus columns too; comparing its size with that of `columns` later
    // shows whether any was left out.
    visible = rel->columns;
    relation = std::move(rel->sql);
    {
      std::lock_guard slot(tab->kinds->mutex);
      // Copied, so the checks can be chosen after both locks are released. Without a value the
      // sets stay empty, and each column gets the space check alone.
      if (tab->kinds->value) kinds = *tab->kinds->value;
    }
    if (!tab->conn) return std::unexpected(replies::open_first());
    auto shared = tab->conn->share();
    if (!shared) return std::unexpected(Failure(replies::err(shared.error())));
    con.emplace(std::move(*shared));
  }

  // `checks` and `counts` grow together: the expression at an index belongs to the check at the
  // same index, and its result lands there in `found`. Adding to one without the other would
  // credit counts to the wrong columns.
  std::vector<Check> checks;
  std::vector<std::string> counts;
  for (const auto& column : columns) {
    const std::string q = engine::quote_ident(column);
    const std::string m = engine::money_sql(q);
    const bool id = kinds.id_cols.contains(column);
    // Identifiers are kept out of both number checks, so no step proposes converting or clearing
    // them; they can still get the space check.
    if (!id && kinds.money_cols.contains(column)) {
      checks.push_back({column, "money"});
      // Counts text that becomes a number only once cleaned: "$1,200" fails the first cast and
      // passes the second, while "n/a" fails both and falls to the junk count below.
      counts.push_back(engine::fill_in(
          "count(*) FILTER (WHERE TRY_CAST({} AS DOUBLE) IS NULL AND TRY_CAST({} AS DOUBLE) IS NOT NULL)", {q, m}));
      checks.push_back({column, "junk"});
      // The column fills the first two places and its cleaned form the third. Empty and null cells
      // are not junk, since neither makes `<> ''` true.
      counts.push_back(engine::fill_in(JUNK, {q, q, m}));
    }
    if (!id && kinds.mostly_cols.contains(column)) {
      checks.push_back({column, "notnum"});
      counts.push_back(engine::fill_in(JUNK, {q, q, m}));
    }
    if (!kinds.number_cols.contains(column) && !kinds.date_cols.contains(column)) {
      checks.push_back({column, "space"});
      counts.push_back(engine::fill_in("count(*) FILTER (WHERE {} <> trim({}))", {q, q}));
    }
  }

  // Made before the first statement and finished after the last, so both queries belong to one
  // operation.
  CancelScope scope(st.cancels, "tidy", *con);
  const auto run = [&](const std::string& sql) -> std::expected<engine::Rows, Failure> {
    auto rows = con->fetch(sql);
    if (!rows) return scope.settle(std::move(rows), *con);
    return rows;
  };
  std::vector<std::uint64_t> found(checks.size(), 0);
  // With no checks the select list would be empty and the statement invalid, so it is skipped.
  if (!counts.empty()) {
    std::string list;
    // The order of this list is the order of the cells in the single row that comes back.
    for (const auto& expression : counts) list += (list.empty() ? "" : ", ") + expression;
    auto rows = run(engine::fill_in("SELECT {} FROM {}", {list, relation}));
    ZARNU_PROPAGATE(rows);
    if (!rows->cells.empty())
      for (std::size_t i = 0; i < found.size() && i < rows->cells[0].size(); ++i)
        found[i] = count_of(rows->cells[0][i]);
  }
  std::uint64_t duplicates = 0;
  if (!columns.empty()) {
    std::string quoted;
    for (const auto& column : columns) quoted += (quoted.empty() ? "" : ", ") + engine::quote_ident(column);
    // All rows less the distinct ones gives the surplus copies: for rows a, a, a, b that is 4 - 2
    // = 2. DISTINCT treats nulls as equal, so rows that match in their nulls count as duplicates
    // too.
    auto rows = run(engine::fill_in("SELECT count(*) - (SELECT count(*) FROM (SELECT DISTINCT {} FROM {})) FROM {}",
                                    {quoted, relation, relation}));
    ZARNU_PROPAGATE(rows);
    duplicates = count_of(rows->scalar());
  }
  scope.finish();

  // Gathered beforehand by column, because a money step words both of its counts in one sentence.
  std::map<std::string, std::uint64_t> junk;
  for (std::size_t i = 0; i < checks.size(); ++i)
    if (checks[i].tag == "junk") junk[checks[i].column] = found[i];

  // Filled in one pass over the checks and joined afterwards, which puts every trim ahead of the
  // number steps while each list keeps column order.
  std::vector<TidyStep> trims, numbers;
  for (std::size_t i = 0; i < checks.size(); ++i) {
    const auto& [column, tag] = checks[i];
    const std::uint64_t n = found[i];
    if (tag == "space" && n > 0) {
      trims.push_back({"Trim stray spaces in " + column + " (" + dates::commas(n) + " value" + ending(n) + ")", n,
                       nl::Intent::Clean{column, "trim"}});
    } else if (tag == "money") {
      const std::uint64_t bad = junk[column];
      // Either count is enough for a step. With n = 12 and bad = 3 the text reads "12 written like
      // $1,200; 3 that are not numbers will be cleared"; with bad = 0 the second half is dropped.
      if (n == 0 && bad == 0) continue;
      std::string say = "Turn " + column + " into numbers (" + dates::commas(n) + " written like $1,200";
      if (bad > 0) say += "; " + dates::commas(bad) + " that are not numbers will be cleared";
      numbers.push_back({say + ")", n, nl::Intent::FixRogue{column, ""}});
    } else if (tag == "notnum" && n > 0) {
      numbers.push_back({"Clear " + dates::commas(n) + " value" + ending(n) + " in " + column + " that are not numbers",
                         n, nl::Intent::FixRogue{column, ""}});
    }
  }
  std::vector<TidyStep> out = std::move(trims);
  for (auto& step : numbers) out.push_back(std::move(step));
  if (duplicates > 0) {
    // Rows are compared on the columns checked: when some visible column was left out (masked, or past the
    // limit), the removal names the others, so it takes out the rows counted here.
    std::vector<std::string> keys;
    // With 405 visible columns and 400 checked, the 400 are named; when none was left out the list
    // stays empty.
    if (columns.size() != visible.size()) keys = columns;
    out.push_back({"Remove " + dates::commas(duplicates) + " duplicate row" + ending(duplicates), duplicates,
                   nl::Intent::Dedupe{std::move(keys)}});
  }
  return out;
}

std::string tidy_json(const std::vector<TidyStep>& steps) {
  json::Writer w;
  w.begin_array();
  for (const auto& step : steps) {
    w.begin_object();
    w.key("say").string(step.say);
    w.key("count").unsigned_int(step.count);
    // Writes the member's key along with its value, so no key call comes before it.
    nl::write_intent_member(w, step.intent);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

}  // namespace zarnu::commands
