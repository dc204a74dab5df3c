/*
 * Builds the SQL pieces that write and read Parquet files, naming the registered key where a file
 * is to be sealed or already is. Writing goes by whether the environment is encrypted, reading by
 * the file's own last bytes, so plain and sealed session files can both be read.
 */
#include "engine/parquet.hpp"

#include <fstream>

#include "engine/database.hpp"
#include "engine/reader_path.hpp"
#include "text/propagate.hpp"

namespace zarnu::engine {

bool sealed_parquet(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // In a file shorter than four bytes this seek fails, and the stream test below turns that into
  // false.
  in.seekg(-4, std::ios::end);
  char tail[4];
  if (!in || !in.read(tail, 4)) return false;
  return std::string_view(tail, 4) == "PARE";
}

std::string private_parquet_option(const Env& env, const std::filesystem::path& path) {
  if (env.encrypted() && env.in_session(path))
    return ", ENCRYPTION_CONFIG {footer_key: '" + std::string(PARQUET_KEY_NAME) + "'}";
  return "";
}

std::string parquet_read_option(const Env& env, const std::filesystem::path& path) {
  if (env.data_dir && env.in_session(path) && sealed_parquet(path))
    return ", encryption_config={footer_key:'" + std::string(PARQUET_KEY_NAME) + "'}";
  return "";
}

std::expected<std::string, std::string> parquet_ref(const Env& env, const std::filesystem::path& path,
                                                    std::string_view stem) {
  auto readable = glob_free(env, path, stem);
  if (!readable) return std::unexpected(readable.error());
  // The option is decided from the original path, though the reader opens the glob-free one.
  return "read_parquet('" + path_text(*readable) + "'" + parquet_read_option(env, path) + ")";
}

}  // namespace zarnu::engine
