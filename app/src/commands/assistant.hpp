#pragma once

// The assistant's model between requests. A request moves the model out of the workspace for its whole run and
// puts it back; one process-wide mutex lets only one load run at a time, and a load that failed is not tried
// again during the run: its sentence answers every later caller. Lock order: the loading mutex, then the tabs
// mutex, which is never held while a model loads.

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "commands/state.hpp"
#include "llm/llm.hpp"

namespace zarnu::commands {

// The sentence when no searched folder holds a model with its tokenizer; never kept.
inline constexpr const char* MODEL_MISSING = "the built-in assistant model is missing from this install";

using ModelLoader =
    std::function<std::expected<llm::Llm, std::string>(const std::filesystem::path&, const std::filesystem::path&)>;

// The model in the workspace, moved out with its stop flag cleared; none when the slot is empty.
std::optional<llm::Llm> take_loaded(AppState& st);

// A model for the caller to use and put back: the loaded one, or one loaded now (by `load`, the real loader
// unless a test hands in its own), or the sentence why there is none.
std::expected<llm::Llm, std::string> take_llm(AppState& st);
std::expected<llm::Llm, std::string> take_llm(AppState& st, const ModelLoader& load);

// Puts a model back in the workspace unless another is there by now, in which case this one is dropped.
void put_back(AppState& st, llm::Llm model);

// Loads the model into the workspace unless one is there; `warm_assistant` with the loader handed in.
std::expected<void, std::string> warm(AppState& st, const ModelLoader& load);

// Serialises loading across the process.
std::mutex& loading();

}  // namespace zarnu::commands
