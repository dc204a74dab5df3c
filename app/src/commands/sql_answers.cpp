// The model's queries answered as tables or grid steps, the file's description, and the SQL console's commands.
#include "commands/sql_answers.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>

#include "commands/ask_facts.hpp"
#include "commands/assistant.hpp"
#include "commands/bodies.hpp"
#include "commands/cancels.hpp"
#include "commands/tabs.hpp"
#include "commands/view.hpp"
#include "dates/words.hpp"
#include "engine/formula.hpp"
#include "engine/interrupt_watch.hpp"
#include "engine/sql_template.hpp"
#include "interpret/steps.hpp"
#include "llm/sql_text.hpp"
#include "nl/model_plan.hpp"
#include "nl/view_ops.hpp"
#include "query_guard/run_query.hpp"
#include "replies/wording.hpp"
#include "state/label_words.hpp"
#include "text/propagate.hpp"
#include "text/space.hpp"

namespace zarnu::commands {

namespace {

std::uint64_t ms_since(Clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The SQL rewriters called in mend_sql are given their column names as a std::set, so the schema's
// set is copied into one.
std::set<std::string> ordered(const nl::NameSet& names) {
  return {names.begin(), names.end()};
}

// The time is read here, so it covers everything since start, including repeated runs.
replies::QueryResult table_of(query_guard::QueryOut out, Clock::time_point start) {
  return {std::move(out.columns), std::move(out.rows), out.truncated, ms_since(start)};
}

}  // namespace

// Queries name their table "view", and this gives that name to the relation on this connection,
// without the columns whose names begin with "__". The view is temporary and replaced on each
// call, so it must be made on the same connection that then runs the query.
std::expected<void, Failure> make_view(engine::Connection& con, std::string_view relation) {
  return con.run(engine::fill_in(
      "CREATE OR REPLACE TEMP VIEW \"view\" AS SELECT COLUMNS(c -> NOT starts_with(c, '__')) FROM {};", {relation}));
}

// Each step works on the text the one before it produced, so their order matters. Both the
// assistant's answer and the console's suggestion pass through here, before the safety check, so
// what is checked is the mended text.
std::string mend_sql(std::string_view reply, const nl::Schema& schema) {
  std::string sql = llm::repair_sql(reply);
  sql = engine::rewrite_expr(sql, ordered(schema.numeric));
  sql = llm::keep_names(sql);
  return engine::fix_money(sql, ordered(schema.money));
}

// Empty means no answer could be made: the view failed, the query failed beyond mending, or the
// result had no columns. The error itself is not passed on.
std::optional<replies::AskOut> sql_answer(engine::Connection& con, std::string_view relation, std::string_view query) {
  if (!make_view(con, relation)) return std::nullopt;
  const Clock::time_point start = Clock::now();
  std::string sql(query);
  auto ran = query_guard::run_query(con, sql, ASK_ROWS);
  // Each turn mends one column that the error names as ungrouped and runs the query again, so
  // there are at most four runs. Any other error, or a column that cannot be mended, ends the
  // attempt at once.
  for (int mends = 0; !ran && mends < 3; ++mends) {
    const auto column = llm::ungrouped_column(ran.error());
    if (!column) return std::nullopt;
    auto rewritten = llm::ungroup(sql, *column);
    if (!rewritten) return std::nullopt;
    sql = std::move(*rewritten);
    ran = query_guard::run_query(con, sql, ASK_ROWS);
  }
  if (!ran || ran->columns.empty()) return std::nullopt;
  std::string say;
  const std::size_t shown = ran->rows.size();
  // A single cell is spoken as its column and value, such as "total: 42". The sentence is built
  // before the rows are moved into the table below.
  if (shown == 0)
    say = "No rows match that.";
  else if (shown == 1 && ran->columns.size() == 1)
    say = ran->columns[0] + ": " + ran->rows[0][0];
  else if (ran->truncated)
    say = "Here are the first " + std::to_string(shown) + " rows. Nothing in the file was changed.";
  else
    say = dates::commas(shown) + " row" + std::string(state::plural(shown)) + ". Nothing in the file was changed.";
  replies::AskOut out = replies::AskOut::said(std::move(say), true);
  // This is the text that finally ran, with any mended grouping, not the query as it was passed
  // in.
  out.sql = std::move(sql);
  out.table = table_of(std::move(*ran), start);
  return out;
}

// Names up to eight columns of each kind in file order, then sample values for up to four columns.
// With 11 money columns the text lists eight and ends "and 3 more"; a kind with no columns is left
// out.
std::string describe_file(const nl::Schema& schema, std::uint64_t rows) {
  std::string out = dates::commas(rows) + " rows and " + dates::commas(schema.columns.size()) + " columns.";
  const std::pair<const char*, const nl::NameSet*> kinds[] = {{"Numbers", &schema.numeric},
                                                              {"Money", &schema.money},
                                                              {"Dates", &schema.date_cols},
                                                              {"Identifiers", &schema.ids}};
  for (const auto& [label, set] : kinds) {
    std::string names;
    std::size_t shown = 0;
    for (const std::string& column : schema.columns) {
      if (!set->contains(column) || shown == 8) continue;
      if (shown++) names += ", ";
      names += column;
    }
    if (shown == 0) continue;
    out += std::string(" ") + label + ": " + names;
    if (set->size() > shown) out += " and " + dates::commas(set->size() - shown) + " more";
    out += ".";
  }
  std::vector<std::pair<std::size_t, std::string>> sampled;
  for (const auto& [column, values] : schema.values) {
    if (values.empty()) continue;
    const auto at = std::find(schema.columns.begin(), schema.columns.end(), column);
    sampled.emplace_back(static_cast<std::size_t>(at - schema.columns.begin()), column);
  }
  // Sorted by position in the file, so the four columns chosen are the leftmost ones with values,
  // whatever order the schema's map gives. A column not found in the schema's list gets the
  // position past the end and sorts last.
  std::sort(sampled.begin(), sampled.end());
  for (std::size_t i = 0; i < sampled.size() && i < 4; ++i) {
    const std::vector<std::string>& values = schema.values.at(sampled[i].second);
    std::string list;
    // At most five values are listed: a column with seven shows five and then "and 2 more".
    for (std::size_t v = 0; v < values.size() && v < 5; ++v) list += (v ? ", " : "") + values[v];
    out += " " + sampled[i].second + " holds " + list;
    if (values.size() > 5) out += ", and " + dates::commas(values.size() - 5) + " more";
    out += ".";
  }
  return out;
}

std::string as_sentence(std::string_view text) {
  std::string_view t = text::trim_space(text);
  while (!t.empty() && (t.back() == '.' || t.back() == '!' || t.back() == ';')) t.remove_suffix(1);
  // Trimmed again because removing the marks can uncover a space: "no such column ." loses the
  // full stop, then the space, and gets one full stop back at the end.
  t = text::trim_space(t);
  if (t.empty()) return "";
  return state::upper_first(t) + ".";
}

// There are three outcomes. A returned AskOut is the reply; an empty return with plan filled asks
// the caller to carry out those steps; an empty return with plan untouched means the model gave
// nothing usable. The reply is tested for a question, a plan, a description and a refusal before
// it is treated as SQL.
std::optional<replies::AskOut> answer_with_sql(std::optional<llm::Llm>& model, engine::Connection& con,
                                               std::string_view relation, std::string_view request,
                                               const std::vector<std::string>& cols, const nl::Schema& schema,
                                               std::uint64_t rows, std::optional<std::vector<nl::Intent>>& plan,
                                               std::optional<std::string_view> previous) {
  if (!model) return std::nullopt;
  auto written = model->write_sql_after(request, previous, "view", cols, schema);
  if (!written || written->empty()) return std::nullopt;
  const std::string& reply = *written;
  if (auto question = llm::clarifying(reply)) return replies::AskOut::said(*question, true);
  if (reply.starts_with("-- DO")) {
    auto steps = nl::parse_plan(reply, schema);
    // A plan that does not parse is answered with the parser's reason instead of being tried as a
    // query.
    if (!steps) return replies::AskOut::said(std::move(steps.error()), false);
    plan = std::move(*steps);
    return std::nullopt;
  }
  if (llm::wants_description(reply)) return replies::AskOut::said(describe_file(schema, rows), true);
  if (auto reason = llm::refusal_reason(reply))
    return replies::AskOut::said("I cannot answer that from this file: " + *reason + ".", false);
  const std::string sql = mend_sql(reply, schema);
  if (!query_guard::safe_query(sql)) return std::nullopt;
  // A request that is not a question is meant to change the grid, so its SQL is turned into view
  // steps where possible. If it yields none, the query runs and is answered as a table.
  if (!nl::is_question(request)) {
    if (auto ops = nl::view_ops_from_sql(sql, schema); ops && !ops->empty()) {
      plan = std::move(*ops);
      return std::nullopt;
    }
  }
  return sql_answer(con, relation, sql);
}

// Writes a query and hands it back without running it.
Result<replies::SqlSuggestion> sql_from_text(const std::string& question, AppState& st) {
  if (question.size() > REQUEST_BYTES) return std::unexpected(Failure("Please shorten this request to 16 KB or less."));
  const std::string asked(text::trim_space(question));
  if (asked.empty()) return std::unexpected(Failure("Describe the query you want, in plain English."));
  auto facts = ask_facts(st);
  ZARNU_PROPAGATE(facts);
  auto values = category_values_for(st, *facts);
  ZARNU_PROPAGATE(values);
  const nl::Schema schema = ask_schema(*facts, *values, false);
  auto model = take_llm(st);
  if (!model) return std::unexpected(Failure(std::move(model.error())));
  // The console's Stop cancels "sql": the model reads the flag before every token.
  CancelScope scope(st.cancels, "sql");
  model->set_stop(scope.flag());
  const Clock::time_point start = Clock::now();
  auto written = model->write_sql(asked, "view", facts->cols, schema);
  // The flag is taken off before the model goes back to the shared state, so this request's Stop
  // cannot halt the next user of it. No return lies between taking the model and putting it back;
  // a new early exit there would have to return it too.
  model->set_stop(nullptr);
  put_back(st, std::move(*model));
  scope.finish();
  if (!written) {
    if (written.error().kind == Failure::Kind::cancelled || scope.cancelled())
      return std::unexpected(cancelled_failure());
    return std::unexpected(Failure("The query could not be written (" + written.error().text + ")."));
  }
  // A Stop may land after the last token, when the writing itself succeeded, so the flag is read
  // once more.
  if (scope.cancelled()) return std::unexpected(cancelled_failure());
  if (written->empty())
    return std::unexpected(Failure("I could not turn that into a query. Try naming the columns you want."));
  if (auto reason = llm::refusal_reason(*written))
    return std::unexpected(Failure("This file cannot answer that. " + as_sentence(*reason) +
                                   " Try asking about its columns, for example \"total salary by department\"."));
  replies::SqlSuggestion out;
  out.sql = mend_sql(*written, schema);
  // A query the guard turns down is still returned, with the reason in blocked.
  if (auto accepted = query_guard::safe_query(out.sql); !accepted) out.blocked = std::move(accepted.error());
  out.ms = ms_since(start);
  return out;
}

Result<replies::QueryResult> run_sql(const std::string& sql, AppState& st) {
  std::optional<engine::Connection> con;
  std::string relation;
  Shared<ViewBuild> mat;
  std::optional<std::string> built;
  {
    std::lock_guard lock(st.mutex);
    Tab& tab = st.tabs.cur();
    if (!ingest_done(tab).first) return std::unexpected(replies::still_reading());
    auto rel = view_relation(tab);
    ZARNU_PROPAGATE(rel);
    if (!tab.conn) return std::unexpected(replies::open_first());
    auto second = shared(tab);
    if (!second) return std::unexpected(replies::worded(second.error()));
    con.emplace(std::move(*second));
    relation = std::move(rel->sql);
    mat = tab.mat;
    // Taken while the tabs mutex is held, so code that needs both must lock in this order.
    std::lock_guard m(tab.mat->mutex);
    // built is set only when the query will read exactly this finished table, because a failure is
    // then reported differently below.
    if (auto* ready = std::get_if<ViewBuild::Ready>(&tab.mat->value.state);
        ready && engine::quote_ident(ready->table) == relation)
      built = ready->table;
  }
  const Clock::time_point start = Clock::now();
  CancelScope scope(st.cancels, "sql", *con);
  auto work = [&]() -> std::expected<query_guard::QueryOut, Failure> {
    ZARNU_PROPAGATE(make_view(*con, relation));
    ZARNU_PROPAGATE(scope.check());
    auto ran = query_guard::run_query(*con, sql, CONSOLE_ROWS);
    if (!ran) return std::unexpected(Failure(std::move(ran.error())));
    return std::move(*ran);
  };
  // The console's query runs until its Stop, so a Stop racing the query's start must still reach it.
  auto result = [&] {
    // The watch lasts only as long as this lambda, so it has ended before the scope is finished or
    // settled on the same connection.
    const engine::InterruptWhileStopped watch(*con, scope.flag().get());
    return work();
  }();
  // A query that completed is returned even if a Stop arrived at the last moment.
  if (result) {
    scope.finish();
    return table_of(std::move(*result), start);
  }
  // A failure that is not a Stop, while reading a built table, goes to view_read_failure with the
  // build's slot and the table's name. Stops and failures over other relations are settled below.
  if (built && !scope.cancelled() && result.error().kind != Failure::Kind::cancelled) {
    scope.finish();
    return std::unexpected(view_read_failure(result.error(), *mat, *built));
  }
  // result holds an error on this path, and the next line reads settled's error without a test, so
  // settle must hand an error back for an error.
  auto settled = scope.settle(std::move(result), *con);
  return std::unexpected(std::move(settled.error()));
}

}  // namespace zarnu::commands
