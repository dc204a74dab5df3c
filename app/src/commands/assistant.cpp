// Finding and loading the assistant's model, and the two commands that expose it.
#include "commands/assistant.hpp"

#include "commands/bodies.hpp"
#include "hardware/hardware.hpp"
#include "llm/models.hpp"
#include "query_guard/guard.hpp"

namespace zarnu::commands {

std::mutex& loading() {
  static std::mutex LOADING;
  return LOADING;
}

std::optional<llm::Llm> take_loaded(AppState& st) {
  std::optional<llm::Llm> model;
  {
    std::lock_guard lock(st.mutex);
    model.swap(st.tabs.llm);
  }
  if (model) model->set_stop(nullptr);
  return model;
}

std::expected<llm::Llm, std::string> take_llm(AppState& st, const ModelLoader& load) {
  if (auto model = take_loaded(st)) return std::move(*model);
  std::lock_guard held(loading());
  // Another caller may have finished loading while this one waited.
  if (auto model = take_loaded(st)) return std::move(*model);
  std::optional<std::filesystem::path> folder;
  {
    std::lock_guard lock(st.mutex);
    if (st.tabs.model_error) return std::unexpected(*st.tabs.model_error);
    folder = st.tabs.models_dir;
  }
  const auto files = llm::find_models(folder);
  if (!files) return std::unexpected(MODEL_MISSING);
  auto model = load(files->model, files->tokenizer);
  if (model) return model;
  std::string message = "could not start the assistant: " + model.error();
  std::lock_guard lock(st.mutex);
  st.tabs.model_error = message;
  return std::unexpected(std::move(message));
}

std::expected<llm::Llm, std::string> take_llm(AppState& st) {
  return take_llm(st, llm::Llm::load);
}

void put_back(AppState& st, llm::Llm model) {
  // Declared before the lock, so that a dropped model is freed after the mutex is released.
  std::optional<llm::Llm> dropped;
  std::lock_guard lock(st.mutex);
  if (st.tabs.llm) dropped.emplace(std::move(model));
  else st.tabs.llm.emplace(std::move(model));
}

std::expected<void, std::string> warm(AppState& st, const ModelLoader& load) {
  {
    std::lock_guard lock(st.mutex);
    if (st.tabs.llm) return {};
  }
  auto model = take_llm(st, load);
  if (!model) return std::unexpected(std::move(model.error()));
  put_back(st, std::move(*model));
  return {};
}

Result<bool> warm_assistant(AppState& st) {
  // The SQL guard judges the assistant's and the console's every query; its parser opens here rather than on
  // the first of them.
  query_guard::warm();
  auto done = warm(st, llm::Llm::load);
  if (!done) return std::unexpected(Failure(std::move(done.error())));
  return true;
}

Result<replies::HardwareOut> hardware_info() {
  const hardware::Caps& caps = hardware::caps();
  return replies::HardwareOut{std::string(hardware::display(caps.backend)), caps.cores, caps.memory_mb};
}

}  // namespace zarnu::commands
