/*
 * Finds a model file with a tokenizer beside it, and reads a version number from the file's name.
 * `process_places` gathers the environment and the program's path once; the other search steps
 * work only from that `Places` value and the file system, so they can be run on made-up places.
 * `find_models` then tries each name in each folder and returns the first usable pair.
 */
#include "llm/models.hpp"

#include <cstdlib>
#include <limits>
#include <system_error>

#include "text/utf8.hpp"

namespace zarnu::llm {

namespace fs = std::filesystem;

namespace {

// Order matters: the first name present in a folder is the one taken.
const char* const BUILT_IN_NAMES[] = {
    "zarnu-slm-v10-1-q4_k_m.gguf", "zarnu-slm-v10-q4_k_m.gguf", "zarnu-slm-v9-q4_k_m.gguf",
    "zarnu-slm-v8-q4_k_m.gguf",    "zarnu-slm-v5-q4_k_m.gguf",  "zarnu-slm-v4-q4_k_m.gguf",
    "zarnu-slm-v3-q4_k_m.gguf",    "duckdb-slm-q8_0.gguf",      "qwen2.5-0.5b-instruct-q4_k_m.gguf",
};

// Unset and invalid UTF-8 both give none; a variable set to nothing still counts as set.
std::optional<std::string> unicode_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !text::valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// The error-code overload makes a path that cannot be examined count as absent instead of
// throwing.
bool regular_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

}  // namespace

Places process_places(std::optional<fs::path> given) {
  Places p;
  p.given = std::move(given);
  if (auto dir = unicode_env("ZARNU_MODEL_DIR")) p.model_dir = fs::path(*dir);
  std::error_code error;
  // If the link cannot be read, the program's own folders are left out of the search.
  if (fs::path exe = fs::read_symlink("/proc/self/exe", error); !error) p.executable = exe;
  p.model_file = unicode_env("ZARNU_MODEL_FILE");
  return p;
}

std::vector<std::string> model_names(const Places& places) {
  // A name from the environment replaces the built-in list, with no fallback to it.
  if (places.model_file) return {*places.model_file};
  return {std::begin(BUILT_IN_NAMES), std::end(BUILT_IN_NAMES)};
}

std::vector<fs::path> search_folders(const Places& places) {
  std::vector<fs::path> folders;
  if (places.given) folders.push_back(*places.given);
  if (places.model_dir) folders.push_back(*places.model_dir);
  if (places.executable && places.executable->has_parent_path()) {
    // For /opt/app/zarnu these are /opt/app/models and /opt/app/../Resources/models.
    const fs::path own = places.executable->parent_path();
    folders.push_back(own / "models");
    folders.push_back(own / ".." / "Resources" / "models");
  }
  return folders;
}

std::optional<ModelFiles> find_models(const Places& places) {
  const std::vector<std::string> names = model_names(places);
  for (const fs::path& folder : search_folders(places)) {
    for (const std::string& name : names) {
      if (!regular_file(folder / name)) continue;
      // The first name present decides the folder: without its tokenizer the folder is passed over.
      if (regular_file(folder / "tokenizer.json")) return ModelFiles{folder / name, folder / "tokenizer.json"};
      break;
    }
  }
  return std::nullopt;
}

std::optional<ModelFiles> find_models(std::optional<fs::path> given) {
  return find_models(process_places(std::move(given)));
}

// "Zarnu-SLM-v10-1-q4_k_m.gguf" is lowered, then read from after the "v" up to the next "-", which
// gives 10.
std::uint32_t version_of(const fs::path& path) {
  if (!path.has_filename()) return 0;
  std::string name = text::lossy_utf8(path.filename().string());
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  constexpr std::string_view PREFIX = "zarnu-slm-v";
  const std::size_t at = name.find(PREFIX);
  if (at == std::string::npos) return 0;
  std::uint64_t value = 0;
  std::size_t i = at + PREFIX.size();
  if (i >= name.size() || name[i] < '0' || name[i] > '9') return 0;
  for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) {
    value = value * 10 + static_cast<std::uint64_t>(name[i] - '0');
    // Checked at each digit, so the 64-bit value cannot overflow however long the number is:
    // 4294967295 passes, 4294967296 gives 0.
    if (value > std::numeric_limits<std::uint32_t>::max()) return 0;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace zarnu::llm
