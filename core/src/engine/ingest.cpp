#include "engine/ingest.hpp"

#include <algorithm>
#include <fstream>

#include <duckdb.h>
#include "engine/cells.hpp"
#include "engine/database.hpp"
#include "engine/memory.hpp"
#include "engine/memory_text.hpp"
#include "engine/one_integer.hpp"
#include "engine/parquet.hpp"
#include "engine/reader_path.hpp"
#include "engine/reject_lines.hpp"
#include "engine/rejects.hpp"
#include "engine/row_table.hpp"
#include "engine/source_kind.hpp"
#include "text/case.hpp"
#include "text/propagate.hpp"

namespace zarnu::engine {
namespace {

constexpr std::uint64_t KEPT_REJECTS = 100000;

std::string source_reader(const std::filesystem::path& readable, bool json, bool capture,
                          std::optional<char> delimiter = std::nullopt) {
  if (json) return "read_json_auto('" + path_text(readable) + "')";
  return text_reader(path_text(readable), capture, delimiter);
}

// The delimiter of a wide text file that holds no quote or escape character anywhere, whose header holds no other
// candidate delimiter: the one dialect the engine's search could find. None otherwise.
std::optional<char> plain_delimiter(const Source& source) {
  constexpr std::uint64_t MOST_BYTES = std::uint64_t{64} << 20;
  if (!source.indexable() || !source.header || !source.size || *source.size > MOST_BYTES) return std::nullopt;
  const char delimiter = source.delimiter();
  if (source.header->largest() < NARROW_COLUMNS) return std::nullopt;
  for (std::size_t i = 0; i < DelimiterTally::kDelimiters.size(); ++i)
    if (DelimiterTally::kDelimiters[i] != delimiter && source.header->counts[i] != 0) return std::nullopt;
  std::ifstream in(source.path, std::ios::binary);
  std::string block(1 << 16, '\0');
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const std::string_view got(block.data(), static_cast<std::size_t>(in.gcount()));
    if (got.find_first_of("\"'\\") != std::string_view::npos) return std::nullopt;
  }
  if (in.bad()) return std::nullopt;
  return delimiter;
}

// The reader drops one byte order mark; any more at the start of a text file belong to no column's name. The
// copy's RENAME clause for the first column then, or nothing.
std::string extra_marks_renamed(Connection& con, const std::filesystem::path& source, const std::string& reader) {
  constexpr std::string_view mark = "\xEF\xBB\xBF";
  char head[6] = {};
  std::ifstream in(source, std::ios::binary);
  if (!in.read(head, sizeof head) || std::string_view(head, sizeof head) != std::string(mark) + std::string(mark))
    return {};
  auto rows = con.query("SELECT * FROM " + reader + " LIMIT 0");
  if (!rows || rows->names.empty()) return {};
  std::string_view first = rows->names.front();
  std::string_view bare = first;
  while (bare.starts_with(mark)) bare.remove_prefix(mark.size());
  if (bare.size() == first.size() || bare.empty()) return {};
  for (const auto& name : rows->names)
    if (name == bare) return {};
  return "RENAME (" + quote_ident(first) + " AS " + quote_ident(bare) + ") ";
}

std::expected<void, Failure> empty_rejects(Connection& con) {
  return con.run(std::string("CREATE OR REPLACE TABLE ") + REJECTS_TABLE +
                 " (line BIGINT, column_name VARCHAR, error_type VARCHAR, csv_line VARCHAR, error_message VARCHAR);");
}

// Keeps the true number of rejected lines (the table holds at most KEPT_REJECTS) and whether
// they could be captured at all.
std::expected<void, Failure> note_rejects(Connection& con, std::string_view total_sql, bool captured) {
  return con.run(std::string("CREATE OR REPLACE TABLE ") + REJECTS_INFO_TABLE + " AS SELECT (" +
                 std::string(total_sql) + ")::BIGINT AS total, " + (captured ? "true" : "false") + " AS captured;");
}

// Holds the database's memory limit at the copy's figure for as long as it lives, then puts
// the tab's own limit back (as it stands then: the budget may have been shared out meanwhile).
// It sets the limit through a connection of its own, so that cancelling the load cannot stop
// the limit coming back.
class CopyMemory {
 public:
  CopyMemory(Connection& con, std::uint64_t source_bytes, std::uint64_t columns, unsigned threads) {
    auto limit = con.database()->memory_limit();
    if (!limit) return;
    const std::uint64_t mb = copy_memory_mb(parse_mem(*limit), source_bytes, columns, threads);
    if (mb >= parse_mem(*limit)) return;
    auto own = con.share();
    if (own && own->exec("SET memory_limit='" + std::to_string(mb) + "MB';")) own_ = std::move(*own);
  }
  ~CopyMemory() {
    if (!own_) return;
    if (auto limit = own_->database()->memory_limit()) (void)own_->exec("SET memory_limit='" + *limit + "';");
  }
  CopyMemory(const CopyMemory&) = delete;
  CopyMemory& operator=(const CopyMemory&) = delete;

 private:
  std::optional<Connection> own_;
};

// Lowers the database's thread count for the copy while it lives and puts the standard count back
// on every way out, through a connection of its own like CopyMemory.
class CopyThreads {
 public:
  CopyThreads(Connection& con, unsigned cap, unsigned standard) : standard_(standard) {
    if (cap >= standard) return;
    auto own = con.share();
    if (own && own->exec("SET threads=" + std::to_string(cap) + ";")) own_ = std::move(*own);
  }
  ~CopyThreads() {
    if (own_) (void)own_->exec("SET threads=" + std::to_string(standard_) + ";");
  }
  CopyThreads(const CopyThreads&) = delete;
  CopyThreads& operator=(const CopyThreads&) = delete;

 private:
  unsigned standard_;
  std::optional<Connection> own_;
};

std::unexpected<Failure> failed(std::string text) {
  return std::unexpected(other_failure(std::move(text)));
}

std::optional<std::uint64_t> to_uint(std::int64_t value) {
  return value < 0 ? std::nullopt : std::optional<std::uint64_t>(static_cast<std::uint64_t>(value));
}

}  // namespace

bool rejects_unsupported(const Failure& failure) {
  // Both are raised while the statement is bound, before a row is read, so trying again without the
  // capture costs nothing even when the capture was not the cause.
  return failure.kind != Failure::Kind::cancelled &&
         (failure.engine_type == DUCKDB_ERROR_BINDER || failure.engine_type == DUCKDB_ERROR_NOT_IMPLEMENTED);
}

std::uint64_t row_group_size(std::uint64_t columns) {
  if (columns == 0) return 20'000;
  return std::clamp<std::uint64_t>(2'000'000 / columns, 20'000, 122'880);
}

unsigned thread_cap(std::uint64_t columns, std::uint64_t budget_mb, unsigned standard) {
  std::uint64_t budget = budget_mb >= (std::uint64_t{1} << 44) ? ~std::uint64_t{0} : budget_mb << 20;
  if (columns == 0 || budget == 0) return standard;
  std::uint64_t allowance;
  if (__builtin_mul_overflow(columns, std::uint64_t{1'000'000}, &allowance)) allowance = ~std::uint64_t{0};
  std::uint64_t usable = budget / 4 * 3;
  if (allowance > usable) return 1;
  return static_cast<unsigned>(std::min<std::uint64_t>(usable / allowance, standard));
}

std::uint64_t copy_memory_mb(std::uint64_t limit_mb, std::uint64_t source_bytes, std::uint64_t columns,
                             unsigned threads) {
  // With 3 GiB the copy of a 1 GB file peaked near or above twice the file; 2 GiB keeps it well
  // below that at the raw copy's pace when both run with the same threads.
  constexpr std::uint64_t FLOOR_MB = 2048;
  const std::uint64_t twice_source = source_bytes / (std::uint64_t{1} << 20) * 2;
  // The thread cap gives each thread a million bytes per column out of three quarters of the
  // budget; the copy keeps at least that, grossed up again.
  std::uint64_t allowance = 0;
  if (__builtin_mul_overflow(columns, std::uint64_t{threads} * 1'000'000, &allowance)) return limit_mb;
  const std::uint64_t for_threads = allowance / 3 * 4 / (std::uint64_t{1} << 20) + 1;
  return std::min(limit_mb, std::max({FLOOR_MB, twice_source, for_threads}));
}

std::string store_copy(const Env& env, std::string_view select, const std::filesystem::path& store,
                       std::uint64_t columns) {
  return "COPY (" + std::string(select) + ") TO '" + path_text(store) + "' (FORMAT parquet, ROW_GROUP_SIZE " +
         std::to_string(row_group_size(columns)) + private_parquet_option(env, store) + ");";
}

std::expected<std::uint64_t, Failure> ingest(Connection& con, const std::filesystem::path& source) {
  return ingest(con, resolve_source(source));
}

std::expected<std::uint64_t, Failure> ingest(Connection& con, const Source& resolved) {
  const std::filesystem::path& source = resolved.path;
  const bool parquet = resolved.parquet();
  const bool json = resolved.json();
  const std::string stem = database_stem(con);
  std::filesystem::path readable = source;
  if (!parquet) {
    auto alias = glob_free(con.env(), source, stem);
    if (!alias) return failed(alias.error());
    readable = *alias;
  }
  const std::filesystem::path store = store_path(con);
  const unsigned standard = standard_threads();

  std::uint64_t columns = 0;
  if (auto counted = resolved.columns()) {
    columns = *counted;
  } else {
    std::string reader;
    if (parquet) {
      auto ref = parquet_ref(con.env(), source);
      if (ref) reader = *ref;
    } else {
      reader = source_reader(readable, json, false);
    }
    if (!reader.empty())
      if (auto rows = con.query("SELECT * FROM " + reader + " LIMIT 0")) columns = rows->names.size();
  }

  const std::optional<char> delimiter = json ? std::nullopt : plain_delimiter(resolved);
  const unsigned cap = thread_cap(columns, parse_mem(con.env().memory_budget.empty() ? machine_budget() : con.env().memory_budget), standard);
  {
    const CopyThreads threads(con, cap, standard);
    if (parquet) {
      ZARNU_PROPAGATE(empty_rejects(con));
      ZARNU_PROPAGATE(note_rejects(con, "0", true));
      ZARNU_PROPAGATE(attach_store(con, source));
    } else {
      const std::string renamed =
          json ? std::string() : extra_marks_renamed(con, source, source_reader(readable, json, false, delimiter));
      auto copy = [&](bool capture) {
        auto done = con.run(store_copy(con.env(), "SELECT * " + renamed + "FROM " + source_reader(readable, json, capture, delimiter), store,
                                       columns));
        // A copy that failed or was stopped leaves a partial file that nothing may take for the rows.
        if (!done) {
          std::error_code ignored;
          std::filesystem::remove(store, ignored);
        }
        return done;
      };
      const bool capture = !json;
      const CopyMemory held(con, resolved.size.value_or(0), columns, cap);
      auto copied = copy(capture);
      bool captured = capture;
      if (!copied) {
        if (!capture || !rejects_unsupported(copied.error())) return std::unexpected(copied.error());
        ZARNU_PROPAGATE(copy(false));
        captured = false;
      }
      bool kept = false;
      if (captured) {
        auto table = keep_rejects(con, source, KEPT_REJECTS);
        if (!table && table.error().kind == Failure::Kind::cancelled) return std::unexpected(table.error());
        kept = bool(table);
        if (kept) {
          auto noted = note_rejects(con, "SELECT count(DISTINCT line) FROM reject_errors", true);
          if (!noted && noted.error().kind == Failure::Kind::cancelled) return std::unexpected(noted.error());
          kept = bool(noted);
        }
      }
      if (!kept) {
        ZARNU_PROPAGATE(empty_rejects(con));
        // A text file read without capture may have lost lines that nobody can see.
        ZARNU_PROPAGATE(note_rejects(con, "0", json));
      }
      ZARNU_PROPAGATE(attach_store(con, store));
    }
  }

  // Counted on the row store the copy wrote: binding the view costs a wide file far more than the count.
  std::string counted = "data";
  if (!parquet) {
    auto ref = parquet_ref(con.env(), store, stem);
    if (!ref) return failed(ref.error());
    counted = std::move(*ref);
  }
  auto count = con.fetch("SELECT count(*) FROM " + counted);
  ZARNU_PROPAGATE(count);
  auto rows = one_integer(*count);
  if (!rows) return failed(rows.error());
  return to_uint(*rows).value_or(0);
}

std::expected<std::uint64_t, Failure> ingest_table(Connection& con, const Source& resolved) {
  if (resolved.parquet()) return ingest(con, resolved);
  const std::filesystem::path& source = resolved.path;
  const bool json = resolved.json();
  auto readable = glob_free(con.env(), source, database_stem(con));
  if (!readable) return failed(readable.error());
  // The alias of a name the reader would take for a pattern is needed only while the table is filled.
  struct Alias {
    const Env& env;
    std::filesystem::path path;
    bool own;
    ~Alias() {
      if (own) (void)env.remove_owned(path);
    }
  } alias{con.env(), *readable, *readable != source};

  const std::optional<char> delimiter = json ? std::nullopt : plain_delimiter(resolved);
  const std::string reader = source_reader(*readable, json, false, delimiter);
  const std::string renamed = json ? std::string() : extra_marks_renamed(con, source, reader);
  const unsigned standard = standard_threads();
  const std::string table = quote_ident(ROWS_TABLE);
  {
    const unsigned cap =
        thread_cap(resolved.columns().value_or(0),
                   parse_mem(con.env().memory_budget.empty() ? machine_budget() : con.env().memory_budget), standard);
    const CopyThreads threads(con, cap, standard);
    ZARNU_PROPAGATE(con.run("CREATE OR REPLACE TABLE " + table + " AS SELECT * " + renamed + "FROM " + reader + ";"));
  }
  auto names = con.query("SELECT name FROM pragma_table_info('" + std::string(ROWS_TABLE) + "') ORDER BY cid");
  if (!names) return failed(names.error());
  // The table's own row number stands for the line's place in the file; a column of the file named rowid would
  // hide it, so such a column is kept under another name and shown under its own.
  std::string items;
  std::uint64_t hidden = 0;
  for (const auto& row : names->cells) {
    if (row.empty() || !row[0]) return failed("A column of the data has no name");
    const std::string& name = *row[0];
    std::string stored = name;
    if (text::ascii_lower(name) == "rowid") {
      stored = "__zarnu_rowid_" + std::to_string(hidden++);
      ZARNU_PROPAGATE(con.run("ALTER TABLE " + table + " RENAME COLUMN " + quote_ident(name) + " TO " +
                              quote_ident(stored) + ";"));
    }
    items += ", CAST(" + quote_ident(stored) + " AS VARCHAR) AS " + quote_ident(name);
  }
  ZARNU_PROPAGATE(con.run("CREATE OR REPLACE VIEW data AS SELECT rowid AS __rid" + items + " FROM " + table + ";"));
  auto count = con.fetch("SELECT count(*) FROM " + table);
  ZARNU_PROPAGATE(count);
  auto rows = one_integer(*count);
  if (!rows) return failed(rows.error());
  return to_uint(*rows).value_or(0);
}

std::expected<std::uint64_t, Failure> plain_ingest(const std::filesystem::path& source,
                                                   const std::expected<std::uint64_t, Failure>& result) {
  if (!result) {
    if (result.error().kind == Failure::Kind::cancelled)
      return std::unexpected(cancelled_failure());
    if (is_json(source))
      return failed("This JSON file could not be read. It needs to be a list of records, or one record per line.");
    return failed(first_line(result.error().text));
  }
  if (*result > 0) return *result;
  std::ifstream in(source, std::ios::binary);
  char head[4096];
  std::streamsize got = 0;
  bool readable = false;
  if (in) {
    in.read(head, sizeof head);
    got = in.gcount();
    readable = !in.bad();
  }
  if (readable && got == 0) return failed("This file is empty.");
  if (readable && std::string_view(head, static_cast<std::size_t>(got)).find('\0') == std::string_view::npos) return 0;
  if (is_compressed(source) || is_parquet(source)) return 0;
  return failed("This does not look like a data file. Zarnu opens CSV, TSV, Excel, Parquet and JSON.");
}

}  // namespace zarnu::engine
