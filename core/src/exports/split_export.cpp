/*
 * Splits one view's export into several files, by the values of a column or by a number of rows.
 * Both ways store the export in a temporary table through Numbered, count its rows, and then run
 * one COPY per part against that table, so the parts read the same stored rows. The Numbered
 * object must live until the last part is written, as its destructor drops the table. Parts are
 * written with overwrite off; only a row split that fits in one file may replace the destination
 * itself.
 */
#include "exports/split_export.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <system_error>

#include "engine/sql_template.hpp"
#include "exports/copy_output.hpp"
#include "files/naming.hpp"
#include "text/propagate.hpp"
#include "text/utf8.hpp"
#include "view/projection.hpp"
#include "view/snapshot.hpp"
#include "view/split.hpp"

namespace zarnu::exports {

namespace {

// This column is added to the user's own, so it has to be left out before rows reach a file: make
// does so when grouping, export_csv_split otherwise.
constexpr std::string_view POSITION = "__zarnu_position";

// The view's export, computed once. With insertion order kept (the engine's default), a file reading a range or
// a subset of the table without a sort writes its rows in the table's order. Numbered, each row keeps its
// position in the export from 0 (a row id would not do: a column of the user's named rowid hides it). Grouped
// by a column, the rows are stored by that column's text (blank cells together) and then in grid order, so
// that each value's rows lie together and a file of one value reads only the stretch of the table that holds
// them.
class Numbered {
 public:
  // row_number starts at 1, so 1 is taken off to make the first position 0. A grouped table uses
  // the position only to sort and does not store it; an ungrouped one keeps it for range reads.
  // Making a table replaces an earlier one of the same name on the connection, so two live objects
  // must not share a name.
  static std::expected<Numbered, Failure> make(engine::Connection& con, std::string_view name,
                                               std::span<const std::string> cols, const state::View& view,
                                               std::optional<std::string_view> grouped_by) {
    auto sql = view::export_sql(cols, view);
    if (!sql) return std::unexpected(other_failure(std::move(sql.error())));
    const std::string table = engine::quote_ident(name);
    const std::string position = engine::quote_ident(POSITION);
    const std::string numbered =
        engine::fill_in("SELECT e.*, row_number() OVER () - 1 AS {} FROM ({}) e", {position, *sql});
    const std::string select =
        grouped_by ? engine::fill_in("SELECT * EXCLUDE ({}) FROM ({}) n ORDER BY coalesce(CAST({} AS VARCHAR), ''), {}",
                                     {position, numbered, engine::quote_ident(*grouped_by), position})
                   : numbered;
    ZARNU_PROPAGATE(con.run("CREATE OR REPLACE TEMP TABLE " + table + " AS " + select));
    return Numbered(con, table);
  }
  // The moved-from object gives up its connection, so just one destructor drops the table. make
  // relies on this move to hand its result out inside an expected.
  Numbered(Numbered&& other) noexcept : con_(other.con_), table_(std::move(other.table_)) { other.con_ = nullptr; }
  Numbered& operator=(Numbered&&) = delete;
  // The connection must outlive this object. A failed DROP is ignored, as a destructor cannot
  // return it.
  ~Numbered() {
    if (con_) (void)con_->run("DROP TABLE IF EXISTS " + table_);
  }
  const std::string& table() const { return table_; }

 private:
  Numbered(engine::Connection& con, std::string table) : con_(&con), table_(std::move(table)) {}
  engine::Connection* con_;
  std::string table_;
};

// Counts arrive as text. A missing, NULL, empty or negative cell gives 0; without the sign test
// stoull would turn -1 into a huge unsigned value. Text that does not begin with a number makes
// stoull throw, so col must point at a count.
std::uint64_t count_of(const engine::Rows& rows, std::size_t row, std::size_t col) {
  if (row >= rows.cells.size() || col >= rows.cells[row].size() || !rows.cells[row][col]) return 0;
  const std::string& cell = *rows.cells[row][col];
  if (cell.empty() || cell[0] == '-') return 0;
  return std::stoull(cell);
}

}  // namespace

// The extension comes without its dot: CSV gives csv, while .csv is refused.
std::expected<std::string, Failure> split_extension(std::string_view ext) {
  static constexpr std::array<std::string_view, 6> WRITTEN = {"csv", "tsv", "tab", "txt", "json", "parquet"};
  std::string lower(ext);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c); });
  if (std::find(WRITTEN.begin(), WRITTEN.end(), lower) == WRITTEN.end())
    return std::unexpected(refused(std::string(SPLIT_EXTENSION_REFUSAL)));
  return lower;
}

// The blank condition has an OR at its top level, so it needs parentheses before it is joined with
// AND. The cast lets a column of any type be compared with the text of its value, as in
// CAST("city" AS VARCHAR) = 'Oslo'.
std::string value_condition(std::string_view shown, std::string_view value) {
  const std::string q = engine::quote_ident(shown);
  if (value.empty()) return engine::fill_in("{} IS NULL OR CAST({} AS VARCHAR) = ''", {q, q});
  return engine::fill_in("CAST({} AS VARCHAR) = {}", {q, engine::quote_literal(value)});
}

std::expected<std::vector<WrittenPart>, Failure> export_split_by(engine::Connection& con,
                                                                 std::span<const std::string> cols,
                                                                 const state::View& view, std::string_view column,
                                                                 const std::filesystem::path& folder,
                                                                 std::string_view ext) {
  auto extension = split_extension(ext);
  ZARNU_PROPAGATE(extension);
  const std::string shown = view::shown_as(column, view);
  auto values = view::split_values(con, cols, view, column);
  ZARNU_PROPAGATE(values);
  const std::size_t n = values->size();
  if (n > MOST_SPLIT_FILES)
    return std::unexpected(refused(engine::fill_in(
        "{} has {} different values, which would make {} files. Pick a column with fewer, or filter first.",
        {shown, std::to_string(n), std::to_string(n)})));
  // NULL and empty text both read as "": the blank part is written once, for both.
  values->erase(std::unique(values->begin(), values->end()), values->end());

  std::error_code ec;
  // The folder is made after the refusals above, so a refused split creates none; one that exists
  // already is no error.
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(other_failure(ec.message()));

  auto rows = Numbered::make(con, "__split_rows", cols, view, shown);
  ZARNU_PROPAGATE(rows);
  // Every part's count from one pass, keyed as the parts are.
  const std::string q = engine::quote_ident(shown);
  // The key is the same coalesced text the table is sorted by, so NULL and empty text share one
  // count under the empty key.
  auto counted = con.fetch(engine::fill_in("SELECT coalesce(CAST({} AS VARCHAR), ''), count(*) FROM {} GROUP BY 1",
                                           {q, rows->table()}));
  ZARNU_PROPAGATE(counted);
  std::map<std::string, std::uint64_t> counts;
  for (std::size_t i = 0; i < counted->cells.size(); ++i)
    counts[counted->cells[i].empty() ? std::string() : counted->cells[i][0].value_or("")] = count_of(*counted, i, 1);

  std::vector<WrittenPart> written;
  for (const std::string& value : *values) {
    const std::string query =
        engine::fill_in("SELECT * FROM {} WHERE {}", {rows->table(), value_condition(shown, value)});
    // The path is chosen inside the loop, after the earlier parts are on disk, since two values
    // may share one safe name.
    const auto path = files::unused_destination(folder / (files::safe_file_name(value) + "." + *extension));
    auto copied = copy_output_inner(con, query, path, false, nullptr);
    if (!copied) return std::unexpected(std::move(copied.error()));
    auto found = counts.find(value);
    written.push_back({value, path, found == counts.end() ? 0 : found->second});
  }
  return written;
}

// For out/sales.CSV and part 2 this gives out/sales_part2.csv. A stem that is not UTF-8 becomes
// export, because the COPY refuses such a path, and a missing extension becomes csv, the format
// format_of picks for it anyway.
std::filesystem::path part_path(const std::filesystem::path& destination, std::uint64_t n) {
  std::string stem = destination.stem().native();
  if (stem.empty() || !text::valid_utf8(stem)) stem = "export";
  std::string ext = lower_extension(destination);
  if (ext.empty()) ext = "csv";
  const std::string name = stem + "_part" + std::to_string(n) + "." + ext;
  return destination.has_parent_path() ? destination.parent_path() / name : std::filesystem::path(name);
}

std::expected<std::vector<std::filesystem::path>, Failure> export_csv_split(engine::Connection& con,
                                                                            std::span<const std::string> cols,
                                                                            const state::View& view,
                                                                            const std::filesystem::path& destination,
                                                                            std::uint64_t per_part,
                                                                            const std::atomic<bool>* stop) {
  // A size of 0 would divide by zero where the parts are counted.
  if (per_part == 0) return std::unexpected(refused(std::string(EMPTY_PART_REFUSAL)));
  auto check = [stop]() -> std::expected<void, Failure> {
    if (stop && stop->load()) return std::unexpected(cancelled_failure());
    return {};
  };
  ZARNU_PROPAGATE(check());
  auto rows = Numbered::make(con, "__chunk_rows", cols, view, std::nullopt);
  ZARNU_PROPAGATE(rows);
  ZARNU_PROPAGATE(check());
  auto counted = con.fetch("SELECT count(*) FROM " + rows->table());
  ZARNU_PROPAGATE(counted);
  const std::uint64_t total = count_of(*counted, 0, 0);
  const std::string all = engine::fill_in("SELECT * EXCLUDE ({}) FROM {}", {engine::quote_ident(POSITION), rows->table()});
  ZARNU_PROPAGATE(check());
  if (total <= per_part) {
    ZARNU_PROPAGATE(copy_output(con, all, destination, true));
    return std::vector<std::filesystem::path>{destination};
  }
  // Rounds up without adding to total first, which could overflow: 10 rows at 4 a part give 2 + 1
  // = 3 parts, holding positions 0 to 3, 4 to 7 and 8 to 9.
  const std::uint64_t parts = total / per_part + (total % per_part != 0);
  std::vector<std::filesystem::path> written;
  for (std::uint64_t i = 0; i < parts; ++i) {
    // Each part reads its range of positions, never a sort of the whole.
    const std::string query =
        engine::fill_in("{} WHERE {} >= {} AND {} < {}",
                        {all, engine::quote_ident(POSITION), std::to_string(i * per_part),
                         engine::quote_ident(POSITION), std::to_string((i + 1) * per_part)});
    // Checked before each part, so a stop that comes between two of them starts no further file.
    ZARNU_PROPAGATE(check());
    const auto path = files::unused_destination(part_path(destination, i + 1));
    auto copied = copy_output_inner(con, query, path, false, nullptr);
    if (!copied) return std::unexpected(std::move(copied.error()));
    written.push_back(path);
  }
  return written;
}

}  // namespace zarnu::exports
