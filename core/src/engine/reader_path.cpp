#include "engine/reader_path.hpp"

#include <unistd.h>

#include <atomic>
#include <system_error>

#include "engine/database.hpp"
#include "files/work_dir.hpp"
#include "text/propagate.hpp"
#include "text/utf8.hpp"

namespace zarnu::engine {
namespace {

// Up to the last two extensions of a file name ("csv.gz"), each free of glob characters.
std::string extensions_of(const std::string& name) {
  std::string kept;
  std::size_t end = name.size();
  for (int taken = 0; taken < 2; ++taken) {
    std::size_t dot = name.rfind('.', end == 0 ? 0 : end - 1);
    if (dot == std::string::npos || dot == 0 || dot + 1 >= end) break;
    std::string part = name.substr(dot + 1, end - dot - 1);
    if (has_glob(part) || part.size() > 16) break;
    kept = "." + part + kept;
    end = dot;
  }
  return kept;
}

}  // namespace

bool has_glob(std::string_view text) {
  return text.find_first_of("*?[") != std::string_view::npos;
}

std::string path_text(const std::filesystem::path& path) {
  std::string text = text::lossy_utf8(path.native());
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  return out;
}

std::string text_reader(std::string_view text, bool capture, std::optional<char> delimiter) {
  // The dialect's search costs the engine seconds on a file of thousands of columns; with no quote or escape
  // character in the file every candidate reads it alike, so naming one changes no cell.
  const std::string dialect =
      delimiter ? ", delim='" + std::string(1, *delimiter) + "', quote='\"', escape='\"'" : std::string();
  return "read_csv('" + std::string(text) + "', header=true, all_varchar=true, ignore_errors=true, sample_size=1024" +
         dialect + (capture ? ", store_rejects=true" : "") + ")";
}

std::expected<std::filesystem::path, std::string> glob_free(const Env& env, const std::filesystem::path& path,
                                                            std::string_view stem) {
  if (!has_glob(path.native())) return path;
  auto folder = env.session();
  if (!folder) return std::unexpected(folder.error());
  static std::atomic<std::uint64_t> counter{0};
  std::string base = stem.empty() ? "zarnu-src-" + std::to_string(::getpid()) : std::string(stem);
  std::filesystem::path alias =
      *folder / (base + ".source" + std::to_string(counter++) + extensions_of(path.filename().native()));
  if (auto ok = env.register_file(alias); !ok) return std::unexpected(ok.error());
  std::error_code error;
  std::filesystem::path target = std::filesystem::absolute(path, error);
  if (error) return std::unexpected(error.message());
  std::filesystem::create_symlink(target, alias, error);
  if (error) return std::unexpected(error.message());
  return alias;
}

}  // namespace zarnu::engine
