#include "batch/run.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "batch/mapping.hpp"
#include "combine/append.hpp"
#include "engine/columns.hpp"
#include "engine/database.hpp"
#include "engine/ingest.hpp"
#include "engine/memory.hpp"
#include "engine/memory_text.hpp"
#include "engine/source.hpp"
#include "exports/copy_output.hpp"
#include "files/follow_digest.hpp"
#include "json/reader.hpp"
#include "outputs/export_output.hpp"
#include "policy/policy.hpp"
#include "query_guard/guard.hpp"
#include "redact/findings.hpp"
#include "redact/in_force.hpp"
#include "redact/mask_sql.hpp"
#include "state/timeline.hpp"
#include "text/propagate.hpp"
#include "text/space.hpp"
#include "view/projection.hpp"
#include "view/rows.hpp"
#include "view/snapshot.hpp"

namespace zarnu::batch {

namespace {

std::string joined(const std::vector<std::string>& items, std::string_view by) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += by;
    out += item;
  }
  return out;
}

// A file's own database on its worker's engine: an in-memory database attached and made current, handed to the
// watcher, and left to the worker when this goes, which detaches it with everything in it before the next file.
class FileDb {
 public:
  static std::expected<FileDb, std::string> open(Worker& worker, const Watch& watch) {
    auto con = worker.engine();
    if (!con) return std::unexpected(con.error());
    const std::string name = "zarnu_file_" + std::to_string(NEXT.fetch_add(1, std::memory_order_relaxed));
    if (auto ok = (*con)->exec("ATTACH ':memory:' AS " + name + "; USE " + name + ";"); !ok) {
      worker.reset();
      return std::unexpected(ok.error());
    }
    return FileDb(worker, **con, name, watch);
  }
  FileDb(FileDb&& other) noexcept
      : worker_(std::exchange(other.worker_, nullptr)), con_(other.con_), name_(std::move(other.name_)),
        watch_(other.watch_) {}
  FileDb(const FileDb&) = delete;
  ~FileDb() {
    if (!worker_) return;
    if (watch_->working) watch_->working(nullptr);
    worker_->ended(std::move(name_));
  }
  engine::Connection& con() { return *con_; }

 private:
  FileDb(Worker& worker, engine::Connection& con, std::string name, const Watch& watch)
      : worker_(&worker), con_(&con), name_(std::move(name)), watch_(&watch) {
    if (watch_->working) watch_->working(con_);
  }
  Worker* worker_;
  engine::Connection* con_;
  std::string name_;
  const Watch* watch_;
};

// Runs one COPY statement and gives how many rows it wrote.
std::expected<std::int64_t, Failure> run_copy(engine::Connection& con, const std::expected<std::string, Failure>& statement,
                                              const Watch& watch) {
  if (!statement) return std::unexpected(statement.error());
  if (watch.stopped()) return std::unexpected(cancelled_failure());
  auto ran = con.fetch(*statement);
  if (!ran) return std::unexpected(std::move(ran.error()));
  // The engine drops an interrupt that lands after the statement: a stop until now still counts.
  if (watch.stopped()) return std::unexpected(cancelled_failure());
  std::int64_t rows = 0;
  if (auto n = ran->scalar()) rows = std::stoll(*n);
  return rows;
}

// Writes the query's rows to `dest`, staged beside it, and gives how many rows the copy wrote. The destination
// keeps its old content unless the copy completes. With `names`, the query's columns, the query is not described.
std::expected<std::int64_t, Failure> copy_counted(engine::Connection& con, const std::string& query,
                                                  const std::filesystem::path& dest, const Watch& watch,
                                                  const std::vector<std::string>* names = nullptr) {
  auto out = outputs::ExportOutput::for_export(dest, true);
  if (!out) return std::unexpected(refused(std::move(out.error())));
  const auto format = exports::format_of(dest);
  const auto statement = names ? exports::copy_statement_named(query, *names, out->write_path(), format)
                                : exports::copy_statement(con, query, out->write_path(), format);
  std::expected<std::int64_t, Failure> rows = 0;
  {
    // The disk writes the output as the engine fills it, so the sync of the commit has little left to do.
    const files::WritebackFollower writeback(out->write_path());
    rows = run_copy(con, statement, watch);
  }
  if (!rows) return std::unexpected(std::move(rows.error()));
  if (auto ok = std::move(*out).commit(); !ok) return std::unexpected(other_failure(std::move(ok.error())));
  return *rows;
}

// Whether a text header of these names is written as it stands: no name is read as a formula, and no two names
// are one to the engine.
bool plain_header(const std::vector<std::string>& names) {
  std::set<std::string> seen;
  for (const std::string& name : names) {
    std::string folded = name;
    for (char& c : folded)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (view::spreadsheet_text(name) != name || !seen.insert(std::move(folded)).second) return false;
  }
  return !names.empty();
}

// The stack written to a text file in one statement, its columns read back from the header it wrote: no column
// is masked, so nothing needs the names beforehand. When the header would need guarding, the names just read
// write the file once more, guarded as every export is.
std::expected<StackResult, Failure> stack_unnamed(engine::Connection& con, const std::string& query,
                                                  const std::filesystem::path& dest, const Watch& watch) {
  auto out = outputs::ExportOutput::for_export(dest, true);
  if (!out) return std::unexpected(refused(std::move(out.error())));
  const auto format = exports::format_of(dest);
  std::expected<std::int64_t, Failure> rows = 0;
  {
    const files::WritebackFollower writeback(out->write_path());
    rows = run_copy(con, exports::copy_statement_unnamed(query, out->write_path(), format), watch);
  }
  if (!rows) return std::unexpected(std::move(rows.error()));
  auto names = exports::written_header(out->write_path(), format);
  if (!names) return std::unexpected(other_failure(std::move(names.error())));
  if (!plain_header(*names)) {
    std::string items;
    for (const std::string& name : *names) items += (items.empty() ? "" : ", ") + engine::quote_ident(name);
    const std::string named = "SELECT " + items + " FROM (" + query + ") s";
    rows = run_copy(con, exports::copy_statement_named(named, *names, out->write_path(), format), watch);
    if (!rows) return std::unexpected(std::move(rows.error()));
  }
  if (auto ok = std::move(*out).commit(); !ok) return std::unexpected(other_failure(std::move(ok.error())));
  StackResult result;
  result.rows = *rows;
  result.columns = std::move(*names);
  result.written = dest.string();
  return result;
}

// The masks in force, keyed by the names the written columns carry.
std::map<std::string, std::string> shown_masks(std::span<const std::string> headers, const state::View& view) {
  std::map<std::string, std::string> out;
  for (const auto& [column, mode] : redact::masks_in_force(view, redact::locked_by_policy(headers)))
    out[view::shown_as(column, view)] = mode;
  return out;
}

std::string personal_sentence(const std::vector<redact::Finding>& findings) {
  std::vector<std::string> names;
  for (const auto& finding : findings)
    if (!finding.keeps) names.push_back(finding.column);
  if (names.empty()) return {};
  return "Personal data remains in " + joined(names, ", ") + ". Apply redaction before sharing.";
}

// Whether every operator of the query's plan is one the engine keeps the row order through (a scan of the file's
// table, filters and projections), so that its rows come in file order, the order of __rid, without a sort. The
// view must not order rows by anything else. Only worth asking for a file whose sort costs more than the plan.
bool in_file_order(engine::Connection& con, const state::View& view, const std::string& query, std::uint64_t rows) {
  constexpr std::uint64_t FEWEST_ROWS = 100'000;
  if (rows < FEWEST_ROWS || view.sort || !view.row_moves.empty()) return false;
  auto plan = con.fetch("EXPLAIN (FORMAT JSON) " + query);
  if (!plan || plan->cells.size() != 1 || plan->cells[0].size() != 2 || !plan->cells[0][1]) return false;
  auto tree = json::parse(*plan->cells[0][1]);
  if (!tree) return false;
  std::vector<const json::Value*> todo{&*tree};
  bool scanned = false;
  while (!todo.empty()) {
    const json::Value* node = todo.back();
    todo.pop_back();
    if (node->type == json::Value::Type::array) {
      for (const auto& item : node->items) todo.push_back(&item);
      continue;
    }
    if (node->type != json::Value::Type::object) return false;
    for (const auto& member : node->members) {
      if (member.name == "children") {
        todo.push_back(&member.value);
      } else if (member.name == "name") {
        const std::string_view name = text::trim_ascii_space(member.value.text);
        if (name == "SEQ_SCAN")
          scanned = true;
        else if (name != "PROJECTION" && name != "FILTER")
          return false;
      }
    }
  }
  return scanned;
}

// The rules and the personal-data check of a file in one pass over its view's rows (`kept`), which both read:
// the rules' problems into `problems` and the check's findings back. When that pass cannot run, each is run on
// its own as when nothing is folded, so that the results never depend on the folding.
std::expected<std::vector<redact::Finding>, Failure> checked_rows(engine::Connection& con,
                                                                  std::span<const std::string> headers,
                                                                  const state::View& view, const std::string& kept,
                                                                  const std::string& unsorted,
                                                                  std::span<const Rule> rules,
                                                                  std::vector<Problem>& problems) {
  const auto masks = shown_masks(headers, view);
  if (!rules.empty()) {
    const RuleCounts counts(headers, rules);
    std::vector<redact::Written> columns;
    for (const std::string& column : view::visible_cols(headers, view))
      columns.push_back({view::shown_as(column, view), engine::quote_ident(column)});
    auto folded = redact::findings_with(con, kept, columns, masks, counts.aggregates());
    if (folded) {
      problems = counts.problems(folded->also);
      return std::move(folded->findings);
    }
    if (folded.error().kind == Failure::Kind::cancelled) return std::unexpected(std::move(folded.error()));
  }
  problems = check(con, headers, view, rules);
  return redact::export_findings(con, unsorted, masks);
}

// The work of one file up to its written output; the first failure is the file's sentence.
std::expected<void, Failure> run_file(Worker& worker, const std::filesystem::path& source, const Job& job,
                                      const Watch& watch, FileResult& result) {
  const auto stopped = [&]() -> std::expected<void, Failure> {
    if (watch.stopped()) return std::unexpected(cancelled_failure());
    return {};
  };
  std::error_code ec;
  std::filesystem::create_directories(job.out_folder, ec);
  if (ec) return std::unexpected(other_failure(ec.message()));
  if (job.ext != "csv" && job.ext != "tsv" && job.ext != "json" && job.ext != "parquet")
    return std::unexpected(other_failure("Unsupported output format"));
  const std::filesystem::path dest = job.out_folder / out_name(source, job.ext);
  if (job.may_replace)
    if (auto refusal = job.may_replace(dest)) return std::unexpected(refused(std::move(*refusal)));
  ZARNU_PROPAGATE(stopped());

  auto db = FileDb::open(worker, watch);
  if (!db) return std::unexpected(other_failure(db.error()));
  engine::Connection& con = db->con();
  ZARNU_PROPAGATE(stopped());
  // Nothing pages these rows, so they are read straight into the file's database.
  auto rows = engine::ingest_table(con, engine::resolve_source(source));
  if (!rows) return std::unexpected(std::move(rows.error()));
  result.rows = *rows;
  ZARNU_PROPAGATE(stopped());
  auto headers = engine::table_columns(con);
  if (!headers) return std::unexpected(other_failure(headers.error()));

  const MapPlan plan = map_plan(*headers, job.recipe);
  if (!plan.problems.empty()) return std::unexpected(other_failure(joined(plan.problems, " ")));
  if (!plan.missing.empty())
    return std::unexpected(
        other_failure("This file has no column called " + joined(plan.missing, ", ") + ". Nothing was written."));
  if (!plan.renames.empty()) {
    if (auto ok = apply_map(con, plan); !ok) return std::unexpected(other_failure(ok.error()));
    headers = engine::table_columns(con);
    if (!headers) return std::unexpected(other_failure(headers.error()));
  }

  state::Timeline timeline;
  for (const state::Op& op : job.recipe.ops) {
    if (auto refusal = query_guard::operation(op)) return std::unexpected(refused(std::move(*refusal)));
    if (const auto* unmask = op.get_if<state::Op::Unmask>())
      if (std::find(headers->begin(), headers->end(), unmask->col) == headers->end()) continue;
    timeline.apply(op);
  }
  const state::View view = timeline.view();

  ZARNU_PROPAGATE(stopped());
  // What is checked for personal data is exactly what is written: the visible columns under their shown names,
  // locked columns masked whatever the steps say.
  auto sql = view::export_sql(*headers, view);
  // The written columns over the same rows, unsorted: the checks read every row once and their order cannot
  // change what they find, and rows that already come in file order are written without a sort.
  auto kept = view::rows_sql_with(*headers, view, {});
  if (!sql || !kept) {
    result.problems = check(con, *headers, view, job.rules);
    return std::unexpected(other_failure(!sql ? sql.error() : kept.error()));
  }
  const std::string unsorted = "SELECT " + view::export_select(*headers, view) + " FROM (" + *kept + ") t";
  if (job.warn_before_export && !job.include_personal) {
    auto findings = checked_rows(con, *headers, view, *kept, unsorted, job.rules, result.problems);
    if (!findings) return std::unexpected(std::move(findings.error()));
    if (auto sentence = personal_sentence(*findings); !sentence.empty())
      return std::unexpected(other_failure(std::move(sentence)));
    for (const auto& finding : *findings)
      result.problems.push_back(Problem{finding.column, "Partially masked, keeps " + *finding.keeps, 0});
  } else {
    result.problems = check(con, *headers, view, job.rules);
  }
  for (const Problem& problem : result.problems)
    if (problem.what == CHECK_INCOMPLETE)
      return std::unexpected(other_failure("A validation check could not finish. No output was written."));
  if (job.skip_flagged && !result.problems.empty()) return {};

  auto written = copy_counted(con, in_file_order(con, view, unsorted, result.rows) ? unsorted : *sql, dest, watch);
  if (!written) return std::unexpected(std::move(written.error()));
  result.written = dest.string();
  return {};
}

}  // namespace

std::expected<engine::Connection*, std::string> Worker::engine() {
  if (con_ && ended_) {
    // A detach refused (an interrupt that outlived its statement, say) takes the engine and the database with it.
    if (!con_->exec("USE memory; DETACH " + *ended_ + ";")) con_.reset();
    ended_.reset();
  }
  if (con_) return &*con_;
  auto con = engine::memory_db(*env_);
  if (!con) return std::unexpected(con.error());
  // The workers share the budget a working database has alone.
  const std::uint64_t budget_mb =
      engine::parse_mem(env_->memory_budget.empty() ? engine::machine_budget() : env_->memory_budget);
  const std::uint64_t mb = std::max<std::uint64_t>(budget_mb / sharing_, 256);
  // A worker alone has the machine to itself, as the loop a user would write on one connection has: every core.
  // Workers that run at once keep to the standard count each.
  if (auto ok = con->exec("SET memory_limit='" + std::to_string(mb) + "MB'; SET threads=" +
                          std::to_string(sharing_ == 1 ? engine::every_core() : engine::standard_threads()) + ";");
      !ok)
    return std::unexpected(ok.error());
  con->database()->remember_memory_limit(std::to_string(mb) + "MB");
  con_ = std::move(*con);
  return &*con_;
}

FileResult run_one_confirmed(const Env& env, const std::filesystem::path& source, const Job& job,
                             const std::optional<std::string>& clash, const Watch& watch) {
  Worker worker(env);
  return run_one_confirmed(worker, source, job, clash, watch);
}

FileResult run_one_confirmed(Worker& worker, const std::filesystem::path& source, const Job& job,
                             const std::optional<std::string>& clash, const Watch& watch) {
  FileResult result;
  result.name = name_of(source);
  if (clash) {
    result.failed = *clash;
    return result;
  }
  auto ran = run_file(worker, source, job, watch, result);
  if (!ran) {
    // A stop ends the file whatever the failing step made of the interrupt.
    result.failed = watch.stopped() ? std::string(CANCELLED_TEXT) : std::move(ran.error().text);
    result.written.clear();
  }
  return result;
}

BatchResult tally(std::vector<FileResult> results) {
  BatchResult out;
  for (const FileResult& r : results) {
    if (r.failed)
      ++out.failed;
    else if (!r.problems.empty())
      ++out.flagged;
  }
  out.done = results.size() - out.failed - out.flagged;
  out.files = std::move(results);
  return out;
}

std::expected<StackResult, Failure> stack(const Env& env, std::span<const std::filesystem::path> files,
                                          const StackJob& job, const Watch& watch) {
  Worker worker(env);
  return stack(worker, files, job, watch);
}

std::expected<StackResult, Failure> stack(Worker& worker, std::span<const std::filesystem::path> files,
                                          const StackJob& job, const Watch& watch) {
  if (files.empty()) return std::unexpected(refused(std::string(NO_FILES)));
  // Nothing is kept: the copy streams the files into the output, so the stack needs no database file, whose
  // making and removal wait on the disk.
  auto db = FileDb::open(worker, watch);
  if (!db) return std::unexpected(other_failure(db.error()));
  engine::Connection& con = db->con();
  auto stacked = combine::stack_sql(con, files, job.with_source);
  if (!stacked) return std::unexpected(std::move(stacked.error()));
  if (watch.stopped()) return std::unexpected(cancelled_failure());
  // Reading every file's header is most of a stack's work when the files are many, so it is done once: by the
  // copy itself when no column can be masked and no check reads the rows first.
  const auto& policy = policy::current();
  const auto format = exports::format_of(job.dest);
  if ((format == exports::Format::csv || format == exports::Format::tsv) && (!policy || policy->columns.empty()) &&
      !(job.warn_before_export && !job.include_personal)) {
    auto written = stack_unnamed(con, *stacked, job.dest, watch);
    if (written) written->files = files.size();
    return written;
  }
  auto described = con.fetch("SELECT * FROM (" + *stacked + ") s LIMIT 0");
  if (!described) return std::unexpected(std::move(described.error()));

  StackResult out;
  out.columns = described->names;
  out.files = files.size();
  // The organisation's locked columns are written masked, as in every other output.
  const auto masks = redact::masks_in_force(state::View{}, redact::locked_by_policy(out.columns));
  std::string items;
  for (const std::string& column : out.columns) {
    if (!items.empty()) items += ", ";
    const std::string name = engine::quote_ident(column);
    auto mode = masks.find(column);
    if (mode == masks.end()) {
      items += name;
      continue;
    }
    auto masked = redact::mask_sql(name, mode->second);
    if (!masked) return std::unexpected(other_failure(masked.error()));
    items += *masked + " AS " + name;
  }
  const std::string query = "SELECT " + items + " FROM (" + *stacked + ") s";
  if (job.warn_before_export && !job.include_personal) {
    if (watch.stopped()) return std::unexpected(cancelled_failure());
    auto findings = redact::export_findings(con, query, masks);
    if (!findings) return std::unexpected(std::move(findings.error()));
    if (auto sentence = personal_sentence(*findings); !sentence.empty())
      return std::unexpected(refused(std::move(sentence)));
  }
  auto rows = copy_counted(con, query, job.dest, watch, &out.columns);
  if (!rows) return std::unexpected(std::move(rows.error()));
  out.rows = *rows;
  out.written = job.dest.string();
  return out;
}

}  // namespace zarnu::batch
