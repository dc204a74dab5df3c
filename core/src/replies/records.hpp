#pragma once

// The small records inside the grid commands' replies. Each record lists its members once, as (key, member) pairs
// in the order they are written; the one writer below walks that list, so a record always writes exactly its keys,
// in order, none left out but a sparse member's, whose key is written only when its list is not empty. Records are
// plain data: the command body that answers fills them.
//
// The command bodies live in the application's commands folder.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "json/writer.hpp"
#include "state/mark.hpp"
#include "state/node.hpp"

namespace zarnu::replies {

template <class R, class T>
struct Field {
  std::string_view key;
  T R::*member;
};

template <class R, class T>
constexpr Field<R, T> field(std::string_view key, T R::*member) {
  return {key, member};
}

// A list member whose key is left out entirely while the list is empty.
template <class R, class T>
struct SparseField {
  std::string_view key;
  T R::*member;
};

template <class R, class T>
constexpr SparseField<R, T> sparse_field(std::string_view key, T R::*member) {
  return {key, member};
}

// A record: a type with a `fields` tuple of Field entries.
template <class R>
concept Record = requires {
  std::tuple_size<std::remove_cvref_t<decltype(R::fields)>>::value;
};

// One open tab in the status reply's "tabs".
struct TabOut {
  std::uint64_t id = 0;             // the tab's number
  std::string name;                 // as the tab bar shows it
  std::optional<std::string> path;  // the loaded file as text; none without a source
  bool stale = false;               // the source changed or went away since it was opened
  std::uint64_t rows = 0;           // rows loaded; 0 while idle, loading or failed
  bool active = false;              // the tab at the current index
  std::uint64_t steps = 0;          // steps shown, less the opened file
  std::uint32_t current = 0;        // the current step
  static constexpr auto fields =
      std::make_tuple(field("id", &TabOut::id), field("name", &TabOut::name), field("path", &TabOut::path),
                      field("stale", &TabOut::stale), field("rows", &TabOut::rows), field("active", &TabOut::active),
                      field("steps", &TabOut::steps), field("current", &TabOut::current));
};

// A column of mostly one kind with a few strays.
struct RogueOut {
  std::string col;
  std::uint64_t filled = 0;  // non-blank values, strays included
  std::uint64_t bad = 0;     // the strays
  static constexpr auto fields =
      std::make_tuple(field("col", &RogueOut::col), field("filled", &RogueOut::filled), field("bad", &RogueOut::bad));
};

// One active filter; its position in the list is the index that remove_filter takes. `col` is the column as the
// step recorded it, `shown` the name the grid shows for it now, so the interface finds it after a rename.
struct FilterOut {
  std::string col, kind, value, shown;
  static constexpr auto fields = std::make_tuple(field("col", &FilterOut::col), field("kind", &FilterOut::kind),
                                                 field("value", &FilterOut::value), field("shown", &FilterOut::shown));
};

// The view's sort; the reply's "sort" is null without one. Its columns as for a filter.
struct SortOut {
  std::string col;
  bool desc = false;
  std::string shown;
  static constexpr auto fields =
      std::make_tuple(field("col", &SortOut::col), field("desc", &SortOut::desc), field("shown", &SortOut::shown));
};

// A painted cell, or a whole row when the column is none.
struct PaintOut {
  std::uint64_t rid = 0;
  std::optional<std::string> col;  // the name the grid shows
  std::string tone;
  static constexpr auto fields =
      std::make_tuple(field("rid", &PaintOut::rid), field("col", &PaintOut::col), field("tone", &PaintOut::tone));
};

// A masked column and its mode.
struct MaskedOut {
  std::string col, mode;
  static constexpr auto fields = std::make_tuple(field("col", &MaskedOut::col), field("mode", &MaskedOut::mode));
};

// One grid row: its stable id and one text per visible column.
struct RowOut {
  std::uint64_t rid = 0;
  std::vector<std::string> cells;
  static constexpr auto fields = std::make_tuple(field("rid", &RowOut::rid), field("cells", &RowOut::cells));
};

// The cell find_cell found.
struct FindOut {
  std::uint64_t pos = 0;  // the row's position in the view
  std::uint64_t rid = 0;
  std::uint64_t col = 0;  // among the visible columns
  bool wrapped = false;   // the search went past an end and on from the other
  static constexpr auto fields = std::make_tuple(field("pos", &FindOut::pos), field("rid", &FindOut::rid),
                                                 field("col", &FindOut::col), field("wrapped", &FindOut::wrapped));
};

// What fill_down recorded.
struct FillDownOut {
  std::uint64_t rows = 0;  // cells the step fills
  std::string mode;        // "copy" or "increment"
  std::string value;       // the value copied, or the number counted up from
  std::uint32_t node = 0;  // the step now current
  static constexpr auto fields =
      std::make_tuple(field("rows", &FillDownOut::rows), field("mode", &FillDownOut::mode),
                      field("value", &FillDownOut::value), field("node", &FillDownOut::node));
};

// One cell found by search_files.
struct SearchHit {
  std::uint64_t col = 0;  // among the tab's visible columns
  std::string column;
  std::uint64_t pos = 0;
  std::string text;
  bool exact = false;  // the match scored 1 or more
  static constexpr auto fields =
      std::make_tuple(field("col", &SearchHit::col), field("column", &SearchHit::column), field("pos", &SearchHit::pos),
                      field("text", &SearchHit::text), field("exact", &SearchHit::exact));
};

// The hits in one tab.
struct SearchFile {
  std::uint64_t tab = 0;  // the tab's position, not its number
  std::string file;
  std::vector<SearchHit> hits;  // exact ones first; at most 200
  bool capped = false;          // more were found than kept
  static constexpr auto fields =
      std::make_tuple(field("tab", &SearchFile::tab), field("file", &SearchFile::file),
                      field("hits", &SearchFile::hits), field("capped", &SearchFile::capped));
};

// A recipe's outcome on one tab.
struct TabApplyOut {
  std::uint64_t id = 0;  // the tab's number as asked for
  std::string name;
  std::optional<std::string> error;  // the first failing step's sentence
  static constexpr auto fields = std::make_tuple(field("id", &TabApplyOut::id), field("name", &TabApplyOut::name),
                                                 field("error", &TabApplyOut::error));
};

// One group of a column's values.
struct GroupOut {
  std::string key;  // empty for missing values
  std::uint64_t count = 0;
  std::optional<double> value;  // the measure; none, NaN and infinities are written null
  static constexpr auto fields =
      std::make_tuple(field("key", &GroupOut::key), field("count", &GroupOut::count), field("value", &GroupOut::value));
};

// One reopened tab of a session or the workspace.
struct LoadOut {
  std::string file;  // as saved
  std::vector<std::pair<std::string, std::uint32_t>> widths;
  std::optional<std::string> warning;  // the source is gone or changed
  static constexpr auto fields = std::make_tuple(field("file", &LoadOut::file), field("widths", &LoadOut::widths),
                                                 field("warning", &LoadOut::warning));
};

// The reply of load_session and restore_workspace.
struct RestoreOut {
  std::vector<LoadOut> tabs;  // in the order the tabs were reopened
  std::uint64_t active = 0;   // the entry of the tab that was current when saved; 0 when it was not reopened
  std::uint64_t warm = 0;     // tabs that reused their remembered working copy
  static constexpr auto fields = std::make_tuple(field("tabs", &RestoreOut::tabs), field("active", &RestoreOut::active),
                                                 field("warm", &RestoreOut::warm));
};

// The reply of peek_workspace: the file name of each tab a restore would reopen.
struct PeekOut {
  std::vector<std::string> files;
  static constexpr auto fields = std::make_tuple(field("files", &PeekOut::files));
};

// The reply of hardware_info: where the assistant's model runs, the cores and the memory budget.
struct HardwareOut {
  std::string device;  // "GPU (Metal)" or "CPU"
  std::uint64_t cores = 0;
  std::uint64_t memory_mb = 0;
  static constexpr auto fields = std::make_tuple(field("device", &HardwareOut::device), field("cores", &HardwareOut::cores),
                                                 field("memory_mb", &HardwareOut::memory_mb));
};

// The reply of work_files_info.
struct WorkFilesOut {
  std::string dir;               // this run's session folder
  std::uint64_t files = 0;       // working files directly in it
  std::string size;              // their total, as short text
  std::uint64_t open_files = 0;  // open tabs
  static constexpr auto fields =
      std::make_tuple(field("dir", &WorkFilesOut::dir), field("files", &WorkFilesOut::files),
                      field("size", &WorkFilesOut::size), field("open_files", &WorkFilesOut::open_files));
};

// The reply of fetch_rows: the page in position order.
struct RowsOut {
  std::vector<RowOut> rows;
  static constexpr auto fields = std::make_tuple(field("rows", &RowsOut::rows));
};

// The reply of column_values: the most common values first, at most the limit.
struct ColumnValuesOut {
  std::vector<GroupOut> values;
  bool truncated = false;  // the column has more distinct values than the limit
  static constexpr auto fields =
      std::make_tuple(field("values", &ColumnValuesOut::values), field("truncated", &ColumnValuesOut::truncated));
};

// The reply of search_files.
struct SearchOut {
  std::vector<SearchFile> files;     // one per searched tab
  std::vector<std::string> skipped;  // tabs still loading
  static constexpr auto fields =
      std::make_tuple(field("files", &SearchOut::files), field("skipped", &SearchOut::skipped));
};

// One rejected line in the reply of the rejects command.
struct RejectRow {
  std::uint64_t line = 0;
  std::string column;
  std::string kind;
  std::string text;
  std::string why;
  static constexpr auto fields =
      std::make_tuple(field("line", &RejectRow::line), field("column", &RejectRow::column),
                      field("kind", &RejectRow::kind), field("text", &RejectRow::text), field("why", &RejectRow::why));
};

// The reply of rejects: one page of the rejected lines.
struct RejectsOut {
  std::uint64_t total = 0;          // every line the reader rejected, kept or not
  std::vector<RejectRow> rows;      // the page, by line number
  std::string file;                 // the tab's name
  std::optional<std::string> note;  // why some rejected lines cannot be shown, if any cannot
  static constexpr auto fields = std::make_tuple(field("total", &RejectsOut::total), field("rows", &RejectsOut::rows),
                                                 field("file", &RejectsOut::file), field("note", &RejectsOut::note));
};

// The reply of repair_plan: how the chosen rejected lines differ from the tab's columns.
struct RepairPlan {
  std::uint64_t most_fields = 0;  // the most fields any chosen line has; 0 when none was found
  std::uint64_t columns = 0;
  std::uint64_t short_lines = 0;  // chosen lines with fewer fields than columns
  std::uint64_t long_lines = 0;   // and with more
  std::uint64_t extra_columns = 0;
  static constexpr auto fields =
      std::make_tuple(field("fields", &RepairPlan::most_fields), field("columns", &RepairPlan::columns),
                      field("short", &RepairPlan::short_lines), field("long", &RepairPlan::long_lines),
                      field("extra_columns", &RepairPlan::extra_columns));
};

// One column of a personal-data scan or of the leak list. `col` is the underlying name, `shown` the name the grid
// shows for it now.
struct PiiOut {
  std::string col;
  std::optional<std::string> kind;    // the kind's word, "personal data" or "partial mask"; none when none found
  std::string label;                  // the kind's label; empty with no kind
  std::string mode;                   // the proposed mask mode
  std::vector<std::string> samples;   // at most two
  std::optional<std::string> masked;  // the mode of the mask in force on the column
  bool locked = false;                // the organisation's policy keeps it masked
  std::string shown;
  bool operator==(const PiiOut&) const = default;
  static constexpr auto fields =
      std::make_tuple(field("col", &PiiOut::col), field("kind", &PiiOut::kind), field("label", &PiiOut::label),
                      field("mode", &PiiOut::mode), field("samples", &PiiOut::samples),
                      field("masked", &PiiOut::masked), field("locked", &PiiOut::locked),
                      field("shown", &PiiOut::shown));
};

// One entry of the mask-mode menu.
struct ModeOut {
  std::string value, label;
  static constexpr auto fields = std::make_tuple(field("value", &ModeOut::value), field("label", &ModeOut::label));
};

// The reply of a personal-data scan: every scanned column in display order, then the mode menu.
struct RedactPlan {
  std::vector<PiiOut> columns;
  std::vector<ModeOut> modes;
  static constexpr auto fields =
      std::make_tuple(field("columns", &RedactPlan::columns), field("modes", &RedactPlan::modes));
};

// A loaded tab another can be combined with: its position, its name and its view's visible columns (underlying
// names).
struct JoinTarget {
  std::uint64_t index = 0;
  std::string name;
  std::vector<std::string> columns;
  static constexpr auto fields = std::make_tuple(field("index", &JoinTarget::index), field("name", &JoinTarget::name),
                                                 field("columns", &JoinTarget::columns));
};

// One running operation's progress in the status reply: "done" of "total" (0 while unknown).
struct ProgressOut {
  std::string name;
  std::optional<std::uint64_t> tab;  // the tab's number; none for work of no tab
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  static constexpr auto fields =
      std::make_tuple(field("name", &ProgressOut::name), field("tab", &ProgressOut::tab),
                      field("done", &ProgressOut::done), field("total", &ProgressOut::total));
};

// The status reply: the open tabs and everything the grid shows of the current one.
struct Status {
  std::string file;
  std::vector<std::string> headers;
  std::uint64_t indexed_rows = 0;
  bool index_complete = false;
  std::uint64_t scan_pct = 0;
  std::optional<std::string> scan_error;
  std::string ingest;  // "idle", "running", "done" or "failed: ..."
  std::uint64_t read_pct = 0;
  std::string read_eta;
  std::uint64_t rejected = 0;
  std::vector<RogueOut> rogue;
  std::vector<std::string> cancellable;
  std::uint64_t total_rows = 0;
  std::uint64_t view_rows = 0;
  bool query_mode = false;
  std::uint32_t current = 0;
  std::vector<state::Node> nodes;
  std::string view_state;  // "ready", "building" or "failed: ..."
  std::vector<MaskedOut> masked;
  std::vector<state::Mark> marks;
  std::vector<PaintOut> paints;
  std::vector<FilterOut> filters;
  std::optional<SortOut> sort;
  std::string export_progress;
  std::vector<TabOut> tabs;
  std::string last_what;
  std::uint64_t last_ms = 0;
  std::string doing_what;
  std::optional<std::string> source_warning;
  std::vector<ProgressOut> progress;
  static constexpr auto fields = std::make_tuple(
      field("file", &Status::file), field("headers", &Status::headers), field("indexed_rows", &Status::indexed_rows),
      field("index_complete", &Status::index_complete), field("scan_pct", &Status::scan_pct),
      field("scan_error", &Status::scan_error), field("ingest", &Status::ingest), field("read_pct", &Status::read_pct),
      field("read_eta", &Status::read_eta), field("rejected", &Status::rejected), field("rogue", &Status::rogue),
      field("cancellable", &Status::cancellable), field("total_rows", &Status::total_rows),
      field("view_rows", &Status::view_rows), field("query_mode", &Status::query_mode),
      field("current", &Status::current), field("nodes", &Status::nodes), field("view_state", &Status::view_state),
      field("masked", &Status::masked), field("marks", &Status::marks), field("paints", &Status::paints),
      field("filters", &Status::filters), field("sort", &Status::sort), field("export", &Status::export_progress),
      field("tabs", &Status::tabs), field("last_what", &Status::last_what), field("last_ms", &Status::last_ms),
      field("doing_what", &Status::doing_what), field("source_warning", &Status::source_warning),
      field("progress", &Status::progress));
};

// A chart the ask box draws: the five values of the request it was drawn for, so the interface can hand it back
// as the next request's prior chart (pick_chart's ChartOut carries its reason as well).
struct AskChartOut {
  std::string col;
  std::optional<std::string> measure;
  std::string agg;
  std::string kind;
  std::optional<std::string> split;
  static constexpr auto fields = std::make_tuple(
      field("col", &AskChartOut::col), field("measure", &AskChartOut::measure), field("agg", &AskChartOut::agg),
      field("kind", &AskChartOut::kind), field("split", &AskChartOut::split));
};

// One action an answer asks of the interface: its kind word and its arguments joined by tab characters.
struct UiOut {
  std::string kind;
  std::string value;
  static constexpr auto fields = std::make_tuple(field("kind", &UiOut::kind), field("value", &UiOut::value));
};

// Rows answered by a query: every cell as text (NULL as the empty text), at most the use's limit.
struct QueryResult {
  std::vector<std::string> cols;
  std::vector<std::vector<std::string>> rows;
  bool truncated = false;  // the query had more rows than the limit
  std::uint64_t ms = 0;
  static constexpr auto fields =
      std::make_tuple(field("cols", &QueryResult::cols), field("rows", &QueryResult::rows),
                      field("truncated", &QueryResult::truncated), field("ms", &QueryResult::ms));
};

// One answer of the ask box.
struct AskOut {
  std::string say;
  bool ok = false;
  std::optional<std::uint32_t> node;  // the current step after an answer that changed the sheet
  std::optional<AskChartOut> chart;
  std::optional<UiOut> ui;         // the first interface action
  std::optional<std::string> sql;  // the read-only query behind a table answer
  std::optional<QueryResult> table;
  std::vector<UiOut> more;  // further interface actions after `ui`
  // An answer that only speaks.
  static AskOut said(std::string text, bool ok) {
    AskOut out;
    out.say = std::move(text);
    out.ok = ok;
    return out;
  }
  static constexpr auto fields =
      std::make_tuple(field("say", &AskOut::say), field("ok", &AskOut::ok), field("node", &AskOut::node),
                      field("chart", &AskOut::chart), field("ui", &AskOut::ui), field("sql", &AskOut::sql),
                      field("table", &AskOut::table), sparse_field("more", &AskOut::more));
};

// The SQL console's query written for a typed request, not run.
struct SqlSuggestion {
  std::string sql;                     // the model's query after mending
  std::optional<std::string> blocked;  // the guard's refusal; none when it accepts the query
  std::uint64_t ms = 0;                // from just before the model was asked to just after the guard answered
  static constexpr auto fields = std::make_tuple(
      field("sql", &SqlSuggestion::sql), field("blocked", &SqlSuggestion::blocked), field("ms", &SqlSuggestion::ms));
};

template <class R, class T>
void write_field(json::Writer& w, const R& record, const Field<R, T>& f) {
  w.member(f.key, record.*(f.member));
}

template <class R, class T>
void write_field(json::Writer& w, const R& record, const SparseField<R, T>& f) {
  if (!(record.*(f.member)).empty()) w.member(f.key, record.*(f.member));
}

// Writes a record as one object, its keys in declared order.
template <Record R>
void write(json::Writer& w, const R& record) {
  w.begin_object();
  std::apply([&](const auto&... f) { (write_field(w, record, f), ...); }, R::fields);
  w.end_object();
}

// A record (or a list of them) as compact JSON text.
template <class T>
std::string to_text(const T& value) {
  json::Writer w;
  write(w, value);
  return w.take();
}

}  // namespace zarnu::replies
