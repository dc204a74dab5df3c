/*
 * Turns a query into one COPY statement and runs it against an output that is committed only after
 * the engine succeeds. format_of picks the format from the destination's extension, the
 * copy_statement functions build the SQL, and write_copy joins both with outputs::ExportOutput.
 * The statement names the output's write path, while the format comes from the destination. The
 * public writers differ in where the query comes from, whether overwriting is allowed, and whether
 * a cancel flag asks for a receipt; export_query alone passes its text through the SQL guard.
 */
#include "exports/copy_output.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <utility>

#include "files/follow_digest.hpp"
#include "outputs/export_output.hpp"
#include "query_guard/run_query.hpp"
#include "text/utf8.hpp"
#include "view/snapshot.hpp"

namespace zarnu::exports {

// A lone dot counts as no extension, hence the minimum size of 2. Letters are shifted by range,
// not by the locale-bound tolower: C is 67, and 67 + 32 is 99, which is c. Report.CSV gives csv.
std::string lower_extension(const std::filesystem::path& destination) {
  std::string ext = destination.extension().native();
  if (ext.size() < 2 || !text::valid_utf8(ext)) return "";
  ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c); });
  return ext;
}

namespace {

Failure failed(std::string text) {
  return Failure{Failure::Kind::other, std::move(text)};
}

// The query stands on lines of its own, so that a line comment at its end cannot swallow what follows.
std::string wrapped(std::string_view query) {
  return "(\n" + std::string(query) + "\n)";
}

// The statement of a format that keeps the query's columns as they are.
std::string whole_copy(std::string_view query, const std::string& target, Format format) {
  const std::string options(files::engine_copy_options);
  // JSON and Parquet take the query as it is, so the Cells choice has no effect on them. ARRAY
  // true makes the file one JSON array instead of one object per line.
  if (format == Format::json)
    return "COPY " + wrapped(query) + " TO " + target + " (FORMAT JSON, ARRAY true, " + options + ");";
  return "COPY " + wrapped(query) + " TO " + target + " (FORMAT PARQUET, " + options + ");";
}

std::string select_items(std::span<const std::string> names, Cells cells) {
  std::string items;
  for (const std::string& name : names) {
    if (!items.empty()) items += ", ";
    // Exact cells go out as the bare quoted column, so value and header stay unchanged.
    items += cells == Cells::guarded ? view::safe_delimited_sql(name) : engine::quote_ident(name);
  }
  return items;
}

// The statement of a delimited text format: the items over the query, with a header line.
std::string delimited_copy(std::string_view items, std::string_view query, const std::string& target, Format format) {
  const std::string select = "SELECT " + std::string(items) + " FROM " + wrapped(query) + " AS safe_csv";
  // SQL reads \t as a tab only in an E'' string; in a plain literal it would be a backslash and a
  // t.
  const char* delimiter = format == Format::tsv ? "E'\\t'" : "','";
  return "COPY (" + select + ") TO " + target + " (HEADER, DELIMITER " + delimiter + ", " +
         std::string(files::engine_copy_options) + ");";
}

bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

// Anything not listed falls through to csv, so book.xlsx gives csv here too; workbook_name is the
// test that tells workbooks apart.
Format format_of(const std::filesystem::path& destination) {
  const std::string ext = lower_extension(destination);
  if (ext == "json") return Format::json;
  if (ext == "parquet") return Format::parquet;
  if (ext == "tsv" || ext == "tab") return Format::tsv;
  return Format::csv;
}

bool workbook_name(const std::filesystem::path& destination) {
  static constexpr std::array<std::string_view, 5> BOOKS = {"xlsx", "xlsm", "xls", "xlsb", "ods"};
  const std::string ext = lower_extension(destination);
  return std::find(BOOKS.begin(), BOOKS.end(), ext) != BOOKS.end();
}

std::expected<std::string, Failure> copy_statement(engine::Connection& con, std::string_view query,
                                                   const std::filesystem::path& path, Format format,
                                                   Cells cells) {
  // The engine takes SQL text in UTF-8 only; a lossy name would write some other file.
  if (!text::valid_utf8(path.native())) return std::unexpected(refused("Choose a file name written in UTF-8."));
  const std::string target = engine::quote_literal(path.native());
  if (format == Format::json || format == Format::parquet) return whole_copy(query, target, format);
  // Described, not run: the engine would compute a whole sort or aggregate before a LIMIT 0 stops it.
  auto probe = con.fetch("DESCRIBE SELECT * FROM " + wrapped(query) + " AS csv_probe");
  if (!probe) return std::unexpected(std::move(probe.error()));
  std::vector<std::string> names;
  // DESCRIBE answers one row per column, with the column's name in the first field.
  for (const auto& row : probe->cells) names.push_back(row.empty() ? std::string() : row[0].value_or(""));
  return delimited_copy(select_items(names, cells), query, target, format);
}

// Needs no connection, since the given names replace the DESCRIBE. For a text format they must be
// the query's own column names: each is placed in the SELECT as an identifier, and one the query
// lacks makes the COPY fail to bind. JSON and Parquet ignore them.
std::expected<std::string, Failure> copy_statement_named(std::string_view query, std::span<const std::string> names,
                                                         const std::filesystem::path& path, Format format) {
  if (!text::valid_utf8(path.native())) return std::unexpected(refused("Choose a file name written in UTF-8."));
  const std::string target = engine::quote_literal(path.native());
  if (format == Format::json || format == Format::parquet) return whole_copy(query, target, format);
  return delimited_copy(select_items(names, Cells::guarded), query, target, format);
}

std::expected<std::string, Failure> copy_statement_unnamed(std::string_view query, const std::filesystem::path& path,
                                                           Format format) {
  // JSON and Parquet have no header line to check afterwards, so they are turned down before the
  // path is looked at.
  if (format != Format::csv && format != Format::tsv) return std::unexpected(failed("Not a text format"));
  if (!text::valid_utf8(path.native())) return std::unexpected(refused("Choose a file name written in UTF-8."));
  // The engine names each expanded cell after its column.
  return delimited_copy(view::safe_delimited_cell("CAST(COLUMNS(*) AS VARCHAR)"), query,
                        engine::quote_literal(path.native()), format);
}

// Reads only the first record, one byte at a time. quoted means the reader is inside quotes, where
// delimiters and line breaks belong to the name; opened means the current name has begun, so a
// later quote is plain text. The line a,"b,""c""" gives two names: a and b,"c".
std::expected<std::vector<std::string>, std::string> written_header(const std::filesystem::path& path,
                                                                     Format format) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("The written file could not be read.");
  const char delimiter = format == Format::tsv ? '\t' : ',';
  std::vector<std::string> names(1);
  bool quoted = false, opened = false;
  // The engine's writer quotes a name holding the delimiter, a quote or a line break, and doubles its quotes.
  for (char c; in.get(c);) {
    if (quoted) {
      if (c != '"') {
        names.back() += c;
      } else if (in.peek() == '"') {
        // Two quotes in a row stand for one quote of the name; the second is consumed so that it
        // does not close the field.
        names.back() += '"';
        in.get();
      } else {
        quoted = false;
      }
      continue;
    }
    if (c == '"' && !opened) {
      quoted = opened = true;
    } else if (c == delimiter) {
      names.emplace_back();
      opened = false;
    } else if (c == '\n' || c == '\r') {
      return names;
    } else {
      names.back() += c;
      opened = true;
    }
  }
  // Reached when the file ends before a line break outside quotes, which includes an empty file.
  return std::unexpected("The written file has no header line.");
}

namespace {

// cancel and stop do different jobs. A cancel flag selects the path that returns a receipt, and it
// is handed to the digest and the commit; stop is looked at once, before the COPY starts. An error
// from the statement or the engine returns before any commit, so the output is dropped
// uncommitted.
std::expected<std::optional<files::WrittenFile>, Failure> write_copy(engine::Connection& con, std::string_view query,
                                                                     const std::filesystem::path& destination,
                                                                     bool overwrite, const std::atomic<bool>* cancel,
                                                                     const std::atomic<bool>* stop,
                                                                     Cells cells = Cells::guarded) {
  auto out = outputs::ExportOutput::for_export(destination, overwrite);
  if (!out) return std::unexpected(refused(std::move(out.error())));
  auto statement = copy_statement(con, query, out->write_path(), format_of(destination), cells);
  if (!statement) return std::unexpected(std::move(statement.error()));
  if (stop && stop->load()) return std::unexpected(cancelled_failure());
  if (!cancel) {
    if (auto ran = con.run(*statement); !ran) return std::unexpected(std::move(ran.error()));
    if (auto ok = std::move(*out).commit(); !ok) return std::unexpected(failed(std::move(ok.error())));
    return std::optional<files::WrittenFile>{};
  }
  // The receipt is read behind the engine as it writes, from an empty file: an overwrite in place has its old
  // content sealed away already.
  if (auto emptied = files::empty_file(out->write_path()); !emptied)
    return std::unexpected(failed(std::move(emptied.error())));
  files::DigestFollower follower(out->write_path(), *cancel);
  auto ran = con.run(*statement);
  // finish comes before the test of ran, so the follower is ended after a failed COPY too, and the
  // engine's error wins over the digest's.
  auto digest = follower.finish();
  if (!ran) return std::unexpected(std::move(ran.error()));
  // The flag is read again to choose the kind, so that a caller can tell a stop from a real
  // failure.
  if (!digest) return std::unexpected(Failure{cancel->load() ? Failure::Kind::cancelled : Failure::Kind::other,
                                              std::move(digest.error())});
  auto receipt = std::move(*out).commit_followed(std::move(*digest), *cancel);
  if (!receipt)
    return std::unexpected(
        Failure{cancel->load() ? Failure::Kind::cancelled : Failure::Kind::other, std::move(receipt.error())});
  return std::optional<files::WrittenFile>(std::move(*receipt));
}

}  // namespace

std::expected<std::optional<files::WrittenFile>, Failure> copy_output_inner(engine::Connection& con,
                                                                            std::string_view query,
                                                                            const std::filesystem::path& destination,
                                                                            bool overwrite,
                                                                            const std::atomic<bool>* cancel,
                                                                            Cells cells) {
  // The flag serves as both cancel and stop, so one set early fails before the COPY runs.
  return write_copy(con, query, destination, overwrite, cancel, cancel, cells);
}

std::expected<void, Failure> copy_output(engine::Connection& con, std::string_view query,
                                         const std::filesystem::path& destination, bool overwrite) {
  auto written = copy_output_inner(con, query, destination, overwrite, nullptr);
  if (!written) return std::unexpected(std::move(written.error()));
  return {};
}

std::expected<void, Failure> export_csv(engine::Connection& con, std::span<const std::string> cols,
                                        const state::View& view, const std::filesystem::path& destination) {
  auto sql = view::export_sql(cols, view);
  if (!sql) return std::unexpected(failed(std::move(sql.error())));
  return copy_output(con, *sql, destination, true);
}

std::expected<files::WrittenFile, Failure> export_csv_verified(engine::Connection& con,
                                                               std::span<const std::string> cols,
                                                               const state::View& view,
                                                               const std::filesystem::path& destination,
                                                               const std::atomic<bool>& cancel) {
  auto sql = view::export_sql(cols, view);
  if (!sql) return std::unexpected(failed(std::move(sql.error())));
  auto written = copy_output_inner(con, *sql, destination, true, &cancel);
  if (!written) return std::unexpected(std::move(written.error()));
  // write_copy returns a receipt whenever it succeeds with a cancel flag, so this only keeps the
  // dereference below from reading an empty optional.
  if (!*written) return std::unexpected(failed("Missing output receipt"));
  return std::move(**written);
}

// The text ends without a semicolon, so it can stand inside the parentheses of a COPY. For 100
// rows it ends in USING SAMPLE 100 ROWS (reservoir, 377).
std::expected<std::string, Failure> sample_sql(std::span<const std::string> cols, const state::View& view,
                                               std::uint64_t rows) {
  auto sql = view::export_sql(cols, view);
  if (!sql) return std::unexpected(failed(std::move(sql.error())));
  return "SELECT * FROM (" + *sql + ") t USING SAMPLE " + std::to_string(rows) + " ROWS (reservoir, " +
         std::to_string(SAMPLE_SEED) + ")";
}

std::expected<void, Failure> export_query(engine::Connection& con, std::string_view query,
                                          const std::filesystem::path& destination, const std::atomic<bool>* stop) {
  std::string_view text = query;
  auto trim = [&] {
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  };
  // Blanks go first so that a semicolon before them becomes the last character; the second pass
  // removes blanks that stood before the semicolons. " SELECT 1 ;; " becomes "SELECT 1". A
  // semicolon left at the end would break the parentheses the query is put in.
  trim();
  while (!text.empty() && text.back() == ';') text.remove_suffix(1);
  trim();
  auto accepted = query_guard::safe_query(text);
  if (!accepted) return std::unexpected(refused(std::move(accepted.error())));
  // What the guard returned is written, not the trimmed text. With a null cancel no receipt is
  // made, yet stop is still checked before the COPY.
  auto written = write_copy(con, *accepted, destination, true, nullptr, stop);
  if (!written) return std::unexpected(std::move(written.error()));
  return {};
}

}  // namespace zarnu::exports
