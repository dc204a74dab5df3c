/*
 * Opens DuckDB connections for working files and for memory, and finds the files that belong to
 * them. open_db registers the companion files, then opens either the file itself or, when the
 * environment has a data folder, an in-memory database with the file attached. Keys, memory,
 * threads, spilling and network limits follow as session settings. memory_db takes a similar path
 * without a file or memory and thread settings. The last helpers ask an open connection for its
 * file and derive names from it.
 */
#include "engine/database.hpp"

#include <openssl/evp.h>
#include <sched.h>

#include <atomic>
#include <system_error>

#include "engine/memory.hpp"
#include "engine/memory_text.hpp"
#include "engine/parquet.hpp"
#include "engine/reader_path.hpp"
#include "files/hex.hpp"
#include "files/local_path.hpp"
#include "files/work_dir.hpp"
#include "text/propagate.hpp"
#include "vault/key.hpp"
#include "vault/master.hpp"

namespace zarnu::engine {
namespace {

constexpr std::string_view OPEN_FAILED = "Could not open the working copy. Your source file has not been changed. ";

std::filesystem::path with_extension(const std::filesystem::path& path, const char* extension) {
  std::filesystem::path out = path;
  out.replace_extension(extension);
  return out;
}

// The search resumes after the inserted text, so a replacement that contains from is not replaced
// again. An empty from would match at every position and never end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

std::optional<unsigned> processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return std::nullopt;
  int count = CPU_COUNT(&set);
  if (count <= 0) return std::nullopt;
  return static_cast<unsigned>(count);
}

std::string base64(const vault::Key& key) {
  // Base64 takes 4 characters per started group of 3 bytes, plus the closing NUL that
  // EVP_EncodeBlock writes and the return below relies on.
  unsigned char out[4 * ((vault::KEY_BYTES + 2) / 3) + 1];
  EVP_EncodeBlock(out, key.data(), static_cast<int>(vault::KEY_BYTES));
  return reinterpret_cast<const char*>(out);
}

std::expected<void, std::string> attach(Connection& con, const std::string& literal, const std::string* key) {
  std::string option = key ? " (ENCRYPTION_KEY '" + *key + "')" : "";
  return con.exec("ATTACH '" + literal + "' AS zarnu_private" + option + "; USE zarnu_private;");
}

// Attaches the working file, keyed when it must be, and words a failure without the key.
std::expected<void, std::string> attach_private(Connection& con, const std::filesystem::path& path, bool encrypt) {
  auto key = vault::purpose_key("database");
  ZARNU_PROPAGATE(key);
  std::string hex = to_hex(key->bytes());
  std::string literal = path_text(path);
  std::error_code error;
  // symlink_status does not follow links, so a dangling link counts as existing. When the status
  // cannot be read, the file is treated as new.
  bool exists = std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found && !error;
  std::expected<void, std::string> done;
  if (exists) {
    // An existing file is tried with the key first and then without, whatever encrypt says, so
    // either form can open; encrypt decides only for a new file. If both fail, the message is the
    // second attempt's.
    done = attach(con, literal, &hex);
    if (!done) done = attach(con, literal, nullptr);
  } else {
    done = attach(con, literal, encrypt ? &hex : nullptr);
  }
  if (!done) {
    // The engine may quote the failed statement, which can hold the key. The replacement needs
    // hex, so it comes before the wipe.
    std::string message = replace_all(done.error(), hex, "[redacted]");
    vault::wipe({reinterpret_cast<std::uint8_t*>(hex.data()), hex.size()});
    return std::unexpected(std::string(OPEN_FAILED) + message);
  }
  vault::wipe({reinterpret_cast<std::uint8_t*>(hex.data()), hex.size()});
  return {};
}

}  // namespace

// Above 4 processors two are left free, otherwise 2 threads are used: 8 gives 6, 5 gives 3, 4 and
// 1 give 2. An unknown count gives 4.
unsigned threads_for(std::optional<unsigned> count) {
  if (!count) return 4;
  return *count > 4 ? *count - 2 : 2;
}

unsigned standard_threads() {
  return threads_for(processors());
}

unsigned every_core() {
  return processors().value_or(standard_threads());
}

// Half the free space as a size without blanks. With unknown or zero space there is no cap, and
// the callers leave the engine's setting alone.
std::optional<std::string> spill_cap(std::optional<std::uint64_t> free_bytes) {
  if (!free_bytes || *free_bytes == 0) return std::nullopt;
  return replace_all(human_bytes(*free_bytes / 2), " ", "");
}

std::expected<Connection, std::string> open_db(const Env& env, const std::filesystem::path& path) {
  if (auto ok = files::local_path(path); !ok) return std::unexpected(ok.error());
  std::filesystem::path wal = path;
  wal += ".wal";
  // For w/a.db these are a.db, a.rows.parquet, a.db.wal and a.scratch in the same folder. The
  // names must stay in step with store_path and the spill folder below.
  const std::filesystem::path companions[] = {path, with_extension(path, ".rows.parquet"), wal,
                                              with_extension(path, ".scratch")};
  if (auto ok = env.register_files(companions); !ok) return std::unexpected(ok.error());

  auto config = offline_config();
  if (!config) return std::unexpected(config.error());
  const bool protected_form = env.data_dir.has_value();
  // The protected form starts in memory, because the file is attached afterwards by
  // attach_private, which can pass a key.
  auto con = open_database(protected_form ? ":memory:" : path.native(), *config);
  if (!con) return std::unexpected(con.error());
  con->database()->set_env(env);

  if (protected_form) {
    if (auto ok = register_parquet_key(*con); !ok) return std::unexpected(ok.error());
    const bool encrypt = env.encrypted();
    if (auto ok = attach_private(*con, path, encrypt); !ok) return std::unexpected(ok.error());
    if (encrypt)
      if (auto ok = con->exec("SET temp_file_encryption=true;"); !ok) return std::unexpected(ok.error());
  }
  ZARNU_PROPAGATE(con->exec("LOAD json; LOAD parquet;"));

  std::string limit;
  // Quotes are dropped so that the budget cannot end the SQL literal early; the text without them
  // is also what gets remembered.
  for (char c : env.memory_budget.empty() ? machine_budget() : env.memory_budget)
    if (c != '\'') limit.push_back(c);
  if (auto ok = con->exec("SET memory_limit='" + limit + "'; SET threads=" + std::to_string(standard_threads()) + ";");
      !ok)
    return std::unexpected(ok.error());
  con->database()->remember_memory_limit(limit);

  const bool has_parent = path.has_parent_path();
  if (has_parent) {
    std::filesystem::path spill = path.parent_path() / (path.stem().native() + ".scratch");
    std::error_code error;
    // Failing to make or set the spill folder does not stop the opening, unlike the settings
    // above.
    std::filesystem::create_directories(spill, error);
    (void)con->exec("SET temp_directory='" + path_text(spill) + "';");
  }
  if (auto cap = spill_cap(free_space(has_parent ? path.parent_path() : std::filesystem::path("."))))
    (void)con->exec("SET max_temp_directory_size='" + *cap + "';");

  ZARNU_PROPAGATE(no_network(*con));
  return con;
}

std::expected<Connection, std::string> memory_db(const Env& env) {
  auto config = offline_config();
  ZARNU_PROPAGATE(config);
  auto con = open_database(":memory:", *config);
  if (!con) return std::unexpected(con.error());
  con->database()->set_env(env);
  if (auto ok = con->exec("LOAD json; LOAD parquet;"); !ok) return std::unexpected(ok.error());
  if (env.data_dir) {
    if (auto ok = register_parquet_key(*con); !ok) return std::unexpected(ok.error());
    if (env.encrypted())
      if (auto ok = con->exec("SET temp_file_encryption=true;"); !ok) return std::unexpected(ok.error());
  }
  // Left to itself the engine spills row text into .tmp under the current folder, in the
  // clear and never swept; the spills go to the session folder instead, and without a working
  // folder nothing spills.
  if (!env.work) {
    if (auto ok = con->exec("SET temp_directory='';"); !ok) return std::unexpected(ok.error());
  } else {
    auto spill = memory_spill_dir(env);
    if (!spill) return std::unexpected(spill.error());
    if (auto ok = con->exec("SET temp_directory='" + path_text(*spill) + "';"); !ok)
      return std::unexpected(ok.error());
    // The spill folder itself has not been made yet, so free space is measured on its parent.
    if (auto cap = spill_cap(free_space(spill->parent_path())))
      (void)con->exec("SET max_temp_directory_size='" + *cap + "';");
  }
  if (auto ok = no_network(*con); !ok) return std::unexpected(ok.error());
  return con;
}

std::expected<std::filesystem::path, std::string> memory_spill_dir(const Env& env) {
  // One registered folder of the session holds every in-memory database's spills, each in a
  // folder of its own that the engine makes when it first spills and removes when it closes.
  auto session = env.session();
  if (!session) return std::unexpected(session.error());
  std::filesystem::path shared = *session / "zarnu-memory.scratch";
  if (auto ok = env.register_file(shared); !ok) return std::unexpected(ok.error());
  if (auto ok = files::private_dir(shared); !ok) return std::unexpected(ok.error());
  static std::atomic<std::uint64_t> counter{0};
  // Numbers start at 0 and rise across the process, giving each call a folder of its own.
  return shared / std::to_string(counter++);
}

std::expected<void, std::string> register_parquet_key(Connection& con) {
  auto key = vault::purpose_key("parquet");
  ZARNU_PROPAGATE(key);
  std::string encoded = base64(*key);
  auto done = con.exec("PRAGMA add_parquet_key('" + std::string(PARQUET_KEY_NAME) + "', '" + encoded + "');");
  vault::wipe({reinterpret_cast<std::uint8_t*>(encoded.data()), encoded.size()});
  // The engine's own words are left out because they may quote the statement, which carries the
  // key.
  if (!done) return std::unexpected("Could not initialize protected working data");
  return {};
}

std::optional<std::filesystem::path> database_file(Connection& con) {
  auto rows = con.query("PRAGMA database_list");
  if (!rows || rows->names.size() < 3) return std::nullopt;
  // Takes the first listed database that has a file. In the protected form the in-memory main
  // database has none, so the attached working file is found.
  for (const auto& row : rows->cells)
    if (row[2] && !row[2]->empty()) return std::filesystem::path(*row[2]);
  return std::nullopt;
}

std::filesystem::path store_path(Connection& con) {
  if (auto file = database_file(con)) return with_extension(*file, ".rows.parquet");
  return std::filesystem::temp_directory_path() / "zarnu-rows.parquet";
}

std::string database_stem(Connection& con) {
  auto file = database_file(con);
  if (!file) return "";
  std::string name = file->filename().native();
  // Cuts at the first dot, so a.b.db gives a, where path::stem would give a.b; a name without a
  // dot stays whole.
  return name.substr(0, name.find('.'));
}

std::expected<void, Failure> attach_store(Connection& con, const std::filesystem::path& parquet) {
  auto readable = glob_free(con.env(), parquet, database_stem(con));
  if (!readable) return std::unexpected(other_failure(readable.error()));
  // Row numbers in the Parquet file, starting at 0, become __rid, and the other columns are cast
  // to text. The view is created before __rows is dropped, so a failed view leaves that table in
  // place.
  return con.run(
      "CREATE OR REPLACE VIEW data AS SELECT file_row_number AS __rid, COLUMNS(* EXCLUDE (file_row_number))::VARCHAR "
      "FROM "
      "read_parquet('" +
      path_text(*readable) + "', file_row_number=true" + parquet_read_option(con.env(), parquet) +
      "); DROP TABLE IF EXISTS __rows;");
}

}  // namespace zarnu::engine
