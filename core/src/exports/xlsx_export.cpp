/*
 * Saves a view as a spreadsheet workbook. Aggregate queries first decide whether each visible
 * column holds numbers, dates or text; the rows are then streamed into a workbook backed by a
 * scratch folder, a further sheet being opened when the current one is full. Each value is written
 * by its column's kind, or as text when that reading is refused, and coloured by the view's paints
 * and marks. The output is only opened after the last row, so an earlier failure or cancel never
 * reaches it. Kinds, formats, widths and rules are all indexed by position among the visible
 * columns.
 */
#include "exports/xlsx_export.hpp"

#include <xlsxwriter.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>

#include "dates/excel.hpp"
#include "dates/parse.hpp"
#include "dates/pattern.hpp"
#include "view/date_format_of.hpp"
#include "engine/profile.hpp"
#include "files/env.hpp"
#include "files/scratch_folder.hpp"
#include "insight/col_kind.hpp"
#include "outputs/export_output.hpp"
#include "redact/in_force.hpp"
#include "state/mark.hpp"
#include "view/projection.hpp"
#include "view/rows.hpp"
#include "view/snapshot.hpp"

namespace zarnu::exports {

using engine::Connection;
using view::date_format_of;
using engine::Profile;
using engine::quote_ident;
using view::export_select;
using view::export_sql;
using view::rows_sql_with;
using view::shown_as;
using view::visible_cols;
using view::where_order;

namespace {

// Columns decided per round of queries, which bounds the statement's length: a full group asks for
// 1 + 6 * 24 = 145 aggregates in its first scan.
constexpr std::size_t KIND_GROUP = 24;
constexpr std::uint64_t PROGRESS_EVERY = 50000;
constexpr std::string_view STOPPED = "The save was stopped before it finished.";

Failure failed(std::string text) {
  return other_failure(std::move(text));
}

Failure writer_failure(lxw_error error) {
  return failed(lxw_strerror(error));
}

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

constexpr std::string_view FLAGS =
    "'true', 'false', 'yes', 'no', 'y', 'n', 't', 'f', '0', '1', 'on', 'off', 'active', 'inactive'";

// The number a text reads as, directly or after its money cleaning; NULL when it reads as none.
std::string number_sql(const std::string& x) {
  // Three nested steps: m1 drops currency signs and white space, m2 drops commas that group
  // thousands properly, m3 turns surrounding brackets into a minus. "($1,234.50)" goes to
  // "(1,234.50)", "(1234.50)" and "-1234.50". The text of `x` ends up in the result ten times, so
  // this suits a short expression over one aggregate, not every row.
  const std::string m1 = "regexp_replace(" + x + ", '[$\u20AC\u00A3\u00A5\u20B9\\s]', '', 'g')";
  const std::string m2 = "CASE WHEN regexp_matches(" + m1 +
                         ", '^\\(?-?[0-9]{1,3}(,[0-9]{3})+(\\.[0-9]+)?\\)?$') THEN replace(" + m1 + ", ',', '') ELSE " +
                         m1 + " END";
  const std::string m3 = "CASE WHEN regexp_matches(" + m2 +
                         ", '^\\(.*\\)$') THEN '-' || regexp_replace(regexp_replace(" + m2 +
                         ", '^\\(', ''), '\\)$', '') ELSE " + m2 + " END";
  return "coalesce(TRY_CAST(" + x + " AS DOUBLE), TRY_CAST(" + m3 + " AS DOUBLE))";
}

// What decides one column's kind. Only whether non-numbers and non-dates are 0 matters, and the timed count only
// for a column whose every value reads as a timestamp; so where the smallest or the largest value does not read
// as a number (or a timestamp) the count is known to be above 0 without reading every value.
struct KindCounts {
  // The 1 in non_numbers and non_dates means "not shown to be all numbers or dates". A column that
  // skips the second scan keeps it and so cannot be classed by a reading nobody counted.
  std::uint64_t blanks = 0, non_numbers = 1, non_dates = 1, non_integers = 0, timed = 0, non_flags = 0;
  std::vector<std::string> samples;
  bool number_candidate = false, date_candidate = false;
};

// The first scan: six cheap aggregates per column. The readings of the smallest and largest value are computed
// once each, over the aggregate.
std::vector<std::string> first_items(std::string_view column) {
  // export_cell_kinds reads these items by position, six to a column, so their number and order
  // must match the offsets there. NULL and empty text both count as blank and stay out of the
  // smallest and largest value.
  const std::string q = quote_ident(column);
  const std::string nb = q + " IS NOT NULL AND " + q + " <> ''";
  const std::string smallest = "min(" + q + ") FILTER (WHERE " + nb + ")";
  const std::string largest = "max(" + q + ") FILTER (WHERE " + nb + ")";
  return {
      "count(*) FILTER (WHERE " + q + " IS NULL OR " + q + " = '')",
      "count(*) FILTER (WHERE " + nb + " AND lower(trim(" + q + ")) NOT IN (" + std::string(FLAGS) + "))",
      smallest,
      largest,
      "(" + number_sql(smallest) + " IS NOT NULL AND " + number_sql(largest) + " IS NOT NULL)::INTEGER",
      "(TRY_CAST(" + smallest + " AS TIMESTAMP) IS NOT NULL AND TRY_CAST(" + largest +
          " AS TIMESTAMP) IS NOT NULL)::INTEGER",
  };
}

// The second scan, over the candidate columns only, reads each value in three steps so that its money cleaning
// runs once (written as one expression it is repeated in every aggregate that reads the number): v{i} the value
// and a{i} it without currency signs and white space, then b{i} also without thousands commas, then n{i} and d{i}
// the number and timestamp it reads as. The cleaning is only needed where the plain cast fails, and each pattern
// is only tried on a text holding the character it requires, so the readings are those of number_sql.
struct SecondScan {
  // The select lists of three nested queries, `first` being the innermost, and `items`, the
  // aggregates taken over the outermost of them.
  std::string first, second, third;
  std::vector<std::string> items;
};

// Adds the readings a candidate needs: its number when its smallest and largest value read as numbers, its
// timestamp when they read as timestamps. The counts come in that order, two for each reading.
void add_candidate(SecondScan& scan, std::string_view column, std::size_t i, bool number, bool date) {
  // `i` is the place among the candidates, not the column's position. It makes the aliases unique,
  // so v0 and v1 may stand for columns far apart.
  const std::string q = quote_ident(column);
  const std::string at = std::to_string(i);
  const std::string v = "v" + at, p = "p" + at, a = "a" + at, b = "b" + at, n = "n" + at, d = "d" + at;
  auto add = [](std::string& list, const std::string& item) {
    if (!list.empty()) list += ", ";
    list += item;
  };
  const std::string nb = v + " IS NOT NULL AND " + v + " <> ''";
  // A column that is only a date candidate passes its value through unchanged, without the cost of
  // the money cleaning.
  if (!number) {
    add(scan.first, q + " AS " + v);
    add(scan.second, v);
  } else {
    // The cleaned text is NULL wherever the plain cast already succeeded. The later steps then
    // have nothing to work on, and the coalesce in the third list takes the plain number.
    add(scan.first, q + " AS " + v + ", TRY_CAST(" + q + " AS DOUBLE) AS " + p + ", CASE WHEN TRY_CAST(" + q +
                        " AS DOUBLE) IS NULL THEN regexp_replace(" + q +
                        ", '[$\u20AC\u00A3\u00A5\u20B9\\s]', '', 'g') END AS " + a);
    add(scan.second, v + ", " + p + ", CASE WHEN contains(" + a + ", ',') AND regexp_matches(" + a +
                         ", '^\\(?-?[0-9]{1,3}(,[0-9]{3})+(\\.[0-9]+)?\\)?$') THEN replace(" + a + ", ',', '') ELSE " +
                         a + " END AS " + b);
    add(scan.third, "coalesce(" + p + ", TRY_CAST(CASE WHEN starts_with(" + b + ", '(') AND regexp_matches(" + b +
                        ", '^\\(.*\\)$') THEN '-' || regexp_replace(regexp_replace(" + b +
                        ", '^\\(', ''), '\\)$', '') ELSE " + b + " END AS DOUBLE)) AS " + n);
    // First the filled values that read as no number, then the numbers with a fraction. One bad
    // value between a good smallest and largest, such as "1x" between "1" and "2", is found here.
    scan.items.push_back("count(*) FILTER (WHERE " + nb + " AND " + n + " IS NULL)");
    scan.items.push_back("count(*) FILTER (WHERE " + n + " IS NOT NULL AND " + n + " <> floor(" + n + "))");
  }
  // The value itself is carried to the last step in either case, because the filters in `items`
  // test it for blanks.
  add(scan.third, v);
  if (date) {
    add(scan.third, "TRY_CAST(" + v + " AS TIMESTAMP) AS " + d);
    // First the filled values that read as no timestamp, then the timestamps that are not at
    // midnight, which separate a date-time column from a date column.
    scan.items.push_back("count(*) FILTER (WHERE " + nb + " AND " + d + " IS NULL)");
    scan.items.push_back("count(*) FILTER (WHERE " + d + " IS NOT NULL AND " + d + " <> date_trunc('day', " + d + "))");
  }
}

// A NULL cell counts as 0. The first scan's candidate flags are read through this too, as 0 or 1.
std::uint64_t count_of(const std::optional<std::string>& cell) {
  return cell ? std::strtoull(cell->c_str(), nullptr, 10) : 0;
}

// Turns the counts into the profile that insight::classify expects, so the workbook takes its
// column kinds from that shared rule. Only the figures set here are filled in; the rest of the
// profile keeps its defaults.
CellKind kind_from(std::uint64_t total, const KindCounts& k) {
  Profile profile;
  profile.count = total;
  profile.blanks = k.blanks;
  // The counts are unsigned, so the comparison keeps the difference from wrapping round.
  const std::uint64_t filled = total > k.blanks ? total - k.blanks : 0;
  // The distinct values are not counted. A column holding nothing but flag words is presented as
  // having two, so 1,000 cells of "yes" and "no" give 2; otherwise the number of filled cells
  // stands in.
  profile.distinct = k.non_flags == 0 && filled >= 2 ? 2 : filled;
  profile.all_numeric = k.non_numbers == 0 && k.blanks < total;
  // Numbers win over dates: a column whose every value reads as a number is not offered as dates
  // as well.
  profile.all_dates = k.non_numbers > 0 && k.blanks < total && k.non_dates == 0;
  profile.all_whole = profile.all_numeric && k.non_integers == 0;
  switch (insight::classify(profile, k.samples)) {
    case insight::ColKind::whole:
    case insight::ColKind::decimal:
      return CellKind::Number;
    case insight::ColKind::date:
      return k.timed > 0 ? CellKind::DateTime : CellKind::Date;
    default:
      return CellKind::Text;
  }
}

// The workbook, freed unwritten unless it was closed.
struct WorkbookFree {
  void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};
using Workbook = std::unique_ptr<lxw_workbook, WorkbookFree>;

// The painted cells of one row, by column position.
struct RowPaint {
  // A fill for the whole row; unset when only single cells of it are painted.
  std::optional<std::uint32_t> row;
  std::vector<std::pair<std::size_t, std::uint32_t>> cells;
};

struct Sheets {
  // The pointers are borrowed: the workbook, headers and widths must outlive this object.
  lxw_workbook* workbook = nullptr;
  lxw_format* header = nullptr;
  const std::vector<std::string>* headers = nullptr;
  // Widths of the date columns, so their cells show rather than "###" (0: the default width).
  const std::vector<double>* widths = nullptr;
  // The sheet now taking rows, null until the first call of add.
  lxw_worksheet* open = nullptr;
  std::uint64_t opened = 0;
  // The number of sheets the export will come to. It must be set before the first add, since it
  // decides between "Data" and "Data 1".
  std::uint64_t needed = 1;
  // Data rows only; the header is not counted.
  std::uint64_t rows_in_sheet = 0;

  // Opens the next sheet and makes it current, with its column widths and its header in row 0. The
  // caller writes data from row 1 on and raises rows_in_sheet itself.
  std::expected<void, Failure> add(bool freeze) {
    const std::string name = sheet_name(opened, needed);
    open = workbook_add_worksheet(workbook, name.c_str());
    if (!open) return std::unexpected(failed("Could not add the sheet " + name + " to the workbook"));
    ++opened;
    rows_in_sheet = 0;
    // Before any row: a streaming sheet writes its columns out with its first row.
    for (std::size_t c = 0; c < widths->size(); ++c)
      if ((*widths)[c] > 0)
        worksheet_set_column(open, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), (*widths)[c], nullptr);
    for (std::size_t c = 0; c < headers->size(); ++c) {
      if (lxw_error e = worksheet_write_string(open, 0, static_cast<lxw_col_t>(c), (*headers)[c].c_str(), header))
        return std::unexpected(writer_failure(e));
    }
    if (freeze) worksheet_freeze_panes(open, 1, 0);
    return {};
  }
};

// 2000 is a leap year, 1900 is not.
bool leap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Whether a spreadsheet can hold the date-time: its calendar runs from 1900 to 9999.
bool representable(int year, int month, int day, int hour, int minute, int second) {
  // Catches what xlsx_date lets through: 2023-02-30 passes there but fails here, as February 2023
  // has 28 days.
  static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1900 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  const int days = DAYS[month - 1] + (month == 2 && leap(year) ? 1 : 0);
  return day <= days && hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60;
}

}  // namespace

// `position` counts from 0 and the names from 1: position 0 of 3 is "Data 1", while a lone sheet
// is plain "Data".
std::string sheet_name(std::uint64_t position, std::uint64_t needed) {
  if (needed <= 1) return "Data";
  return "Data " + std::to_string(position + 1);
}

// One entry per visible column in their order, empty for a column without a format of its own. The
// formats are looked up on a copy of the view that carries the masks in force, so the caller's
// view is unchanged.
std::vector<std::optional<std::string>> export_date_formats(std::span<const std::string> cols,
                                                            const state::View& view) {
  state::View masked = view;
  masked.masks = redact::masks_in_force(view, redact::locked_by_policy(cols));
  std::vector<std::optional<std::string>> out;
  for (const auto& column : visible_cols(cols, view)) out.push_back(date_format_of(column, masked));
  return out;
}

// Works in groups of columns with at most two queries each. The first scan rules out columns whose
// smallest or largest value reads as neither number nor timestamp; the second reads every value of
// those left. The result has one kind per visible column, in order.
std::expected<std::vector<CellKind>, Failure> export_cell_kinds(Connection& con, std::span<const std::string> cols,
                                                                const state::View& view) {
  const std::vector<std::string> visible = visible_cols(cols, view);
  std::vector<CellKind> kinds(visible.size(), CellKind::Text);
  auto rows = rows_sql_with(cols, view, {});
  if (!rows) return std::unexpected(failed(rows.error()));
  for (std::size_t first = 0; first < visible.size(); first += KIND_GROUP) {
    const std::size_t last = std::min(visible.size(), first + KIND_GROUP);
    std::vector<std::string> items = {"count(*)"};
    for (std::size_t c = first; c < last; ++c)
      for (auto& item : first_items(visible[c])) items.push_back(std::move(item));
    auto answer = con.fetch("SELECT " + joined(items) + " FROM (" + *rows + ") t");
    if (!answer) return std::unexpected(answer.error());
    if (answer->cells.empty()) return std::unexpected(failed("The column kinds query gave no row"));
    const auto& row = answer->cells.front();
    const std::uint64_t total = count_of(row[0]);
    std::vector<KindCounts> counts(last - first);
    SecondScan scan;
    std::vector<std::size_t> candidates;
    for (std::size_t c = first; c < last; ++c) {
      KindCounts& k = counts[c - first];
      // Item 0 is the row count, so the third column of a group starts at 1 + 6 * 2 = 13.
      const std::size_t at = 1 + 6 * (c - first);
      k.blanks = count_of(row[at]);
      k.non_flags = count_of(row[at + 1]);
      // The smallest and largest value serve as the samples for classify; both are NULL in an
      // all-blank column, which then has none.
      for (std::size_t s = at + 2; s <= at + 3; ++s)
        if (row[s]) k.samples.push_back(*row[s]);
      k.number_candidate = count_of(row[at + 4]) == 1;
      k.date_candidate = count_of(row[at + 5]) == 1;
      // Skipped columns keep their starting counts, and kind_from still runs for them below. The
      // first test also covers a view without rows.
      if (k.blanks >= total || (!k.number_candidate && !k.date_candidate)) continue;
      add_candidate(scan, visible[c], candidates.size(), k.number_candidate, k.date_candidate);
      candidates.push_back(c);
    }
    if (!candidates.empty()) {
      // Each list can only use aliases made one level further in, so the nesting order is fixed.
      auto read = con.fetch("SELECT " + joined(scan.items) + " FROM (SELECT " + scan.third + " FROM (SELECT " +
                            scan.second + " FROM (SELECT " + scan.first + " FROM (" + *rows + ") t) k1) k2) k3");
      if (!read) return std::unexpected(read.error());
      if (read->cells.empty()) return std::unexpected(failed("The column kinds query gave no row"));
      const auto& cells = read->cells.front();
      // Walks the answer in the order add_candidate pushed its aggregates: two for the number,
      // then two for the date. A column that is both takes four cells, and a change there must be
      // repeated here.
      std::size_t at = 0;
      for (std::size_t c : candidates) {
        KindCounts& k = counts[c - first];
        if (k.number_candidate) {
          k.non_numbers = count_of(cells[at++]);
          k.non_integers = count_of(cells[at++]);
        }
        if (k.date_candidate) {
          k.non_dates = count_of(cells[at++]);
          k.timed = count_of(cells[at++]);
        }
      }
    }
    for (std::size_t c = first; c < last; ++c) kinds[c] = kind_from(total, counts[c - first]);
  }
  // A column's own date format overrides whatever the counts said, even for a column decided as
  // text or number. Values that do not fit the format are written as text later.
  const auto patterns = export_date_formats(cols, view);
  for (std::size_t c = 0; c < kinds.size(); ++c)
    if (patterns[c]) kinds[c] = dates::has_time(*patterns[c]) ? CellKind::DateTime : CellKind::Date;
  return kinds;
}

// Runs in a fixed order: limits, row count, column kinds, formats and rules, the streamed rows,
// then packing and commit. With `cancel` given, the flag is watched and the result carries a
// receipt; without it the output is committed plainly and the receipt stays empty.
std::expected<XlsxWritten, Failure> export_xlsx_split_inner(Connection& con, std::span<const std::string> cols,
                                                            const state::View& view,
                                                            const std::filesystem::path& destination,
                                                            const XlsxProgress& progress, std::uint64_t rows_per_sheet,
                                                            const std::atomic<bool>* cancel) {
  const std::vector<std::string> visible = visible_cols(cols, view);
  if (visible.size() > XLSX_MAX_COLUMNS)
    return std::unexpected(failed(std::to_string(visible.size()) + " columns is more than a spreadsheet can hold (" +
                                  std::to_string(XLSX_MAX_COLUMNS) + ")"));
  // Zero would also divide by zero when the number of sheets is worked out below.
  if (rows_per_sheet == 0) return std::unexpected(failed("Each sheet must hold at least one row."));
  std::vector<std::string> headers;
  for (const auto& column : visible) headers.push_back(shown_as(column, view));

  // Paints are keyed by row id, so a painted view needs a query that also gives __rid. It is
  // selected last and so lies just past the visible columns, where it is read but not written as a
  // cell.
  const bool painted = !view.paints.empty();
  std::string sql;
  if (painted) {
    auto rows = rows_sql_with(cols, view, {});
    if (!rows) return std::unexpected(failed(rows.error()));
    sql = "SELECT " + export_select(cols, view) + ", t.__rid FROM (" + *rows + ") t" + where_order(view, cols).second;
  } else {
    auto plain = export_sql(cols, view);
    if (!plain) return std::unexpected(failed(plain.error()));
    sql = std::move(*plain);
  }

  // The total is needed before the first row: it gives the number of sheets for their names and
  // keeps the last row out of the progress reports.
  auto counted = con.fetch("SELECT count(*) FROM (" + sql + ") c");
  if (!counted) return std::unexpected(counted.error());
  const std::uint64_t total_rows = count_of(counted->scalar());

  std::vector<CellKind> kinds(visible.size(), CellKind::Text);
  // Without rows the kinds do not matter, and both scans are saved.
  if (total_rows > 0) {
    auto decided = export_cell_kinds(con, cols, view);
    if (!decided) return std::unexpected(decided.error());
    kinds = std::move(*decided);
  }
  const auto patterns = export_date_formats(cols, view);

  // Declared before the workbook, so on any early return the workbook is freed first and the
  // folder holding its temporary files goes after it.
  auto scratch = files::ScratchFolder::make(con.env(), "xlsx");
  if (!scratch) return std::unexpected(failed(scratch.error()));
  const std::string tmpdir = scratch->path().string();
  lxw_workbook_options options{};
  // In this mode the library writes a row out once a later one begins, so cells must come in row
  // order and an earlier row cannot be changed.
  options.constant_memory = LXW_TRUE;
  options.tmpdir = const_cast<char*>(tmpdir.c_str());
  // Allows the packed file to pass the 4 GB limit of the plain zip format.
  options.use_zip64 = LXW_TRUE;
  // The path is set once the output names it: nothing is written anywhere but the scratch folder before.
  const std::string unnamed = (scratch->path() / "unnamed.xlsx").string();
  Workbook workbook(workbook_new_opt(unnamed.c_str(), &options));
  if (!workbook) return std::unexpected(failed("Could not start the workbook"));

  lxw_format* header = workbook_add_format(workbook.get());
  format_set_bold(header);
  lxw_format* date = workbook_add_format(workbook.get());
  format_set_num_format(date, "yyyy-mm-dd");
  lxw_format* date_time = workbook_add_format(workbook.get());
  format_set_num_format(date_time, "yyyy-mm-dd hh:mm:ss");
  // Each column's date format and the number format its fills copy.
  std::vector<lxw_format*> column_format(visible.size(), nullptr);
  std::vector<std::string> number_format(visible.size());
  for (std::size_t c = 0; c < visible.size(); ++c) {
    // The number format stays empty for the other columns, and the code below takes that as "not a
    // date column" when it sets widths and fills.
    if (kinds[c] != CellKind::Date && kinds[c] != CellKind::DateTime) continue;
    if (patterns[c]) {
      number_format[c] = dates::excel_num_format(*patterns[c]);
      column_format[c] = workbook_add_format(workbook.get());
      format_set_num_format(column_format[c], number_format[c].c_str());
    } else {
      column_format[c] = kinds[c] == CellKind::Date ? date : date_time;
      number_format[c] = kinds[c] == CellKind::Date ? "yyyy-mm-dd" : "yyyy-mm-dd hh:mm:ss";
    }
  }

  // Colour rules newest first: per column, and the whole-row ones with the column they test.
  auto position_of = [&](std::string_view name) -> std::optional<std::size_t> {
    for (std::size_t c = 0; c < visible.size(); ++c)
      if (visible[c] == name) return c;
    return std::nullopt;
  };
  std::vector<std::vector<const state::Mark*>> column_rules(visible.size());
  std::vector<std::pair<const state::Mark*, std::size_t>> row_rules;
  for (auto mark = view.marks.rbegin(); mark != view.marks.rend(); ++mark) {
    const auto at = position_of(mark->col);
    // A rule that tests a column not shown is dropped, even if it would colour the whole row.
    if (!at) continue;
    if (mark->row)
      row_rules.emplace_back(&*mark, *at);
    else
      column_rules[*at].push_back(&*mark);
  }
  std::unordered_map<std::int64_t, RowPaint> paints;
  // The key is a row id and an optional column: without a column the paint covers the row, and a
  // cell paint on a column not shown is skipped.
  for (const auto& [key, tone] : view.paints) {
    RowPaint& row = paints[static_cast<std::int64_t>(key.first)];
    if (!key.second) {
      row.row = state::fill_of(tone);
    } else if (const auto at = position_of(*key.second)) {
      row.cells.emplace_back(*at, state::fill_of(tone));
    }
  }

  // One fill format per (column, colour), made on first use.
  std::unordered_map<std::uint64_t, lxw_format*> fills;
  auto fill_format = [&](std::size_t column, std::uint32_t colour) {
    // The colour takes the low 24 bits and the column the bits above: column 2 with 0xFF0000 gives
    // 0x2FF0000. A colour wider than 24 bits would run into the column's part.
    const std::uint64_t key = (static_cast<std::uint64_t>(column) << 24) | colour;
    auto found = fills.find(key);
    if (found != fills.end()) return found->second;
    lxw_format* format = workbook_add_format(workbook.get());
    // A cell has a single format, so a fill replaces the column's date format. Without this copy a
    // coloured date would show as its bare serial number.
    if (!number_format[column].empty()) format_set_num_format(format, number_format[column].c_str());
    format_set_pattern(format, LXW_PATTERN_SOLID);
    // The library reads 0 as no colour; black has its own value.
    format_set_bg_color(format, colour == 0 ? static_cast<lxw_color_t>(LXW_COLOR_BLACK) : colour);
    fills.emplace(key, format);
    return format;
  };

  // Two characters more than the format, and at least 8.43: "yyyy-mm-dd hh:mm:ss" has 19
  // characters and gives 21. The 0 left for other columns means no width is set.
  std::vector<double> widths(visible.size(), 0);
  for (std::size_t c = 0; c < visible.size(); ++c)
    if (!number_format[c].empty()) widths[c] = std::max(8.43, static_cast<double>(number_format[c].size()) + 2);
  Sheets sheets{workbook.get(), header, &headers, &widths};
  // Rounds up: 2,500 rows at 1,000 a sheet give 3,499 / 1,000 = 3. An empty view keeps the
  // starting 1 for its header-only sheet.
  if (total_rows > 0) sheets.needed = (total_rows + rows_per_sheet - 1) / rows_per_sheet;

  auto stream = con.stream(sql);
  if (!stream) return std::unexpected(stream.error());
  std::uint64_t total = 0;
  std::string text;
  // The painted cells of the current row, by column. It is reused for every row, so what a row
  // sets must be reset after it.
  std::vector<std::optional<std::uint32_t>> cell_paint(visible.size());
  const std::size_t rid_column = visible.size();
  while (true) {
    auto chunk = stream->next();
    if (!chunk) return std::unexpected(chunk.error());
    // An interrupt that came between two statements is lost; the flag is not.
    if (cancel && cancel->load())
      return std::unexpected(Failure{Failure::Kind::cancelled, std::string(CANCELLED_TEXT)});
    if (*chunk == 0) break;
    for (std::size_t r = 0; r < *chunk; ++r) {
      // A sheet is opened only when a row is waiting for it, so a total that fills the last sheet
      // exactly leaves no empty one behind.
      if (!sheets.open || sheets.rows_in_sheet == rows_per_sheet) {
        if (auto ok = sheets.add(true); !ok) return std::unexpected(ok.error());
      }
      const RowPaint* row_paint = nullptr;
      if (painted) {
        if (const auto rid = stream->integer(r, rid_column)) {
          auto found = paints.find(*rid);
          if (found != paints.end()) row_paint = &found->second;
        }
      }
      std::optional<std::uint32_t> row_fill;
      // The order for a cell is its own paint, the column's rules, the row's paint, then the
      // whole-row rules. A painted row therefore skips the row rules altogether, and the first
      // matching rule wins.
      if (row_paint && row_paint->row) {
        row_fill = row_paint->row;
      } else {
        for (const auto& [mark, at] : row_rules)
          if (mark->matches(stream->cell(r, at).value_or(std::string_view{}))) {
            row_fill = state::fill_of(mark->tone);
            break;
          }
      }
      if (row_paint)
        for (const auto& [at, colour] : row_paint->cells) cell_paint[at] = colour;
      // Row 0 holds the header.
      const auto row = static_cast<lxw_row_t>(sheets.rows_in_sheet + 1);
      for (std::size_t c = 0; c < visible.size(); ++c) {
        const std::optional<std::string_view> value = stream->cell(r, c);
        // NULL and empty text are treated alike from here on, for the rules and for writing.
        const std::string_view v = value.value_or(std::string_view{});
        std::optional<std::uint32_t> fill = cell_paint[c];
        if (!fill)
          for (const state::Mark* mark : column_rules[c])
            if (mark->matches(v)) {
              fill = state::fill_of(mark->tone);
              break;
            }
        if (!fill) fill = row_fill;
        const auto col = static_cast<lxw_col_t>(c);
        lxw_format* format = fill ? fill_format(c, *fill) : nullptr;
        lxw_error written = LXW_NO_ERROR;
        // An empty cell is left out of the file unless it has a fill to show.
        if (v.empty()) {
          if (format) written = worksheet_write_blank(sheets.open, row, col, format);
        } else {
          bool done = false;
          if (kinds[c] == CellKind::Number) {
            // The queries accept more than this reading does: "1e5" counts as a number there but
            // is refused here, so that cell becomes text in a number column.
            if (const auto number = xlsx_money(v)) {
              written = worksheet_write_number(sheets.open, row, col, *number, format);
              done = true;
            }
          } else if (kinds[c] == CellKind::Date || kinds[c] == CellKind::DateTime) {
            std::optional<std::array<int, 6>> parts;
            // With a format of its own, a column is read by that format alone; xlsx_date is not
            // tried as a second choice.
            if (patterns[c]) {
              if (const auto read = dates::parse_with(v, *patterns[c]))
                parts = std::array<int, 6>{read->year, read->month, read->day, read->hour, read->minute, read->second};
            } else {
              parts = xlsx_date(v);
            }
            if (parts && representable((*parts)[0], (*parts)[1], (*parts)[2], (*parts)[3], (*parts)[4], (*parts)[5])) {
              lxw_datetime when{(*parts)[0], (*parts)[1], (*parts)[2],
                                (*parts)[3], (*parts)[4], static_cast<double>((*parts)[5])};
              // A fill format already carries the column's number format, so either one shows the
              // value as a date.
              written = worksheet_write_datetime(sheets.open, row, col, &when, format ? format : column_format[c]);
              done = true;
            }
          }
          if (!done) {
            // Written as inline text, so a value beginning with "=" stays text.
            text.assign(v);
            // The library needs text ending in a null character, which a view does not promise;
            // hence the copy into `text`, whose storage is reused from cell to cell.
            written = worksheet_write_string(sheets.open, row, col, text.c_str(), format);
          }
        }
        // One refused cell ends the whole export. Returning frees the workbook and the scratch
        // folder, and the output has not been opened yet.
        if (written != LXW_NO_ERROR) return std::unexpected(writer_failure(written));
      }
      // Clears only what this row set, which is cheaper than wiping every column for each row.
      if (row_paint)
        for (const auto& [at, colour] : row_paint->cells) cell_paint[at].reset();
      ++sheets.rows_in_sheet;
      ++total;
      // The last row is not reported: the workbook is still to be packed, and only its save completes the export.
      if (progress && total % PROGRESS_EVERY == 0 && total < total_rows) progress(total);
    }
  }
  // A view without rows still gets one sheet, with its header but no frozen row.
  if (!sheets.open) {
    if (auto ok = sheets.add(false); !ok) return std::unexpected(ok.error());
  }
  // Packing cannot be interrupted: a cancel that came with the last rows is honoured before it starts.
  if (cancel && cancel->load()) return std::unexpected(Failure{Failure::Kind::cancelled, std::string(STOPPED)});

  auto out = outputs::ExportOutput::for_export(destination, true);
  if (!out) return std::unexpected(failed(out.error()));
  // The library owns this name as a C allocation and reads it when packing. The old one is
  // therefore freed with std::free and its replacement made with strdup, so the library can free
  // it in turn.
  std::free(workbook->filename);
  workbook->filename = strdup(out->write_path().c_str());
  if (!workbook->filename) return std::unexpected(failed("Could not name the workbook's file"));
  // workbook_close frees the workbook whether or not it succeeds, so ownership is released first;
  // otherwise it would be freed a second time.
  const lxw_error closed = workbook_close(workbook.release());
  if (closed != LXW_NO_ERROR) return std::unexpected(writer_failure(closed));

  XlsxWritten result{total, sheets.opened, std::nullopt};
  if (cancel) {
    auto receipt = std::move(*out).commit_verified(*cancel);
    if (!receipt) {
      // The flag tells a commit ended by a cancel from one that failed for another reason.
      const auto kind = cancel->load() ? Failure::Kind::cancelled : Failure::Kind::other;
      return std::unexpected(Failure{kind, receipt.error()});
    }
    result.receipt = std::move(*receipt);
  } else if (auto ok = std::move(*out).commit(); !ok) {
    return std::unexpected(failed(ok.error()));
  }
  // The full count is reported only after the commit, so a listener that sees it knows the file is
  // in place.
  if (progress) progress(total);
  return result;
}

// The export at the standard sheet size with a cancel flag always passed on, which selects the
// verified commit. A success without a receipt is turned into a failure, so callers may rely on
// having one.
std::expected<XlsxWritten, Failure> export_xlsx_verified(Connection& con, std::span<const std::string> cols,
                                                         const state::View& view,
                                                         const std::filesystem::path& destination,
                                                         const XlsxProgress& progress,
                                                         const std::atomic<bool>& cancel) {
  auto written = export_xlsx_split_inner(con, cols, view, destination, progress, XLSX_ROWS_PER_SHEET, &cancel);
  if (!written) return written;
  if (!written->receipt) return std::unexpected(failed("Missing output receipt"));
  return written;
}

}  // namespace zarnu::exports
