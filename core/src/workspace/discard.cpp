/*
 * Derives the companion paths from the database path and tries each in turn, ignoring results so
 * that one failure does not stop the rest.
 */
#include "workspace/discard.hpp"


namespace zarnu::workspace {

void discard(const Env& env, const std::filesystem::path& database) {
  std::filesystem::path wal = database;
  // Appended, not replaced: "t.db" gives "t.db.wal" but "t.rows.parquet".
  wal += ".wal";
  for (const auto& path : {database, wal, std::filesystem::path(database).replace_extension("rows.parquet"),
                           std::filesystem::path(database).replace_extension("scratch")})
    (void)env.remove_owned(path);
}

}  // namespace zarnu::workspace
