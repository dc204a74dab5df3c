#include "workspace/discard.hpp"

#include "files/work_dir.hpp"

namespace zarnu::workspace {

void discard(const std::filesystem::path& database) {
  std::filesystem::path wal = database;
  wal += ".wal";
  for (const auto& path : {database, wal, std::filesystem::path(database).replace_extension("rows.parquet"),
                           std::filesystem::path(database).replace_extension("scratch")})
    (void)files::remove_owned(path);
}

}  // namespace zarnu::workspace
