#pragma once

// Where the assistant's model files are looked for, and the version a model's file name carries. The search
// goes folder first, name second: a folder earlier in the list wins over a better-named file in a later one.
// Folders under the working folder are never searched: files left wherever the program was started from
// would be parsed by native code.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zarnu::llm {

struct ModelFiles {
  std::filesystem::path model;
  std::filesystem::path tokenizer;
};

// What the search depends on, as the process gives it.
struct Places {
  std::optional<std::filesystem::path> given;       // the caller's folder
  std::optional<std::filesystem::path> model_dir;   // ZARNU_MODEL_DIR, valid UTF-8, even when empty
  std::optional<std::filesystem::path> executable;  // the running program's own path
  std::optional<std::string> model_file;            // ZARNU_MODEL_FILE, valid UTF-8
};

// The places of this process: the environment and /proc/self/exe.
Places process_places(std::optional<std::filesystem::path> given);

// The model file names tried in each folder, best first.
std::vector<std::string> model_names(const Places& places);
// The folders searched, in order.
std::vector<std::filesystem::path> search_folders(const Places& places);

std::optional<ModelFiles> find_models(const Places& places);
std::optional<ModelFiles> find_models(std::optional<std::filesystem::path> given);

// The number after "zarnu-slm-v" in the file name, in any case; 0 for none or one past 32 bits.
std::uint32_t version_of(const std::filesystem::path& path);

}  // namespace zarnu::llm
