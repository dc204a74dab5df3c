#include "main/prepare.hpp"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "commands/bodies.hpp"
#include "engine/memory.hpp"
#include "engine/memory_text.hpp"
#include "files/output.hpp"
#include "files/work_dir.hpp"
#include "outputs/export_journal.hpp"
#include "policy/policy.hpp"
#include "settings/settings.hpp"
#include "vault/data_dir.hpp"
#include "vault/master.hpp"

namespace zarnu::main {

namespace fs = std::filesystem;

bool is_first_launch(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  return ec || it == fs::directory_iterator();
}

Env run_env(const std::optional<fs::path>& data, files::WorkFolder* work) {
  Env env;
  env.data_dir = data;
  env.work = work;
  env.memory_budget = engine::total_budget();
  // The user's setting may change while the program runs; the policy is read once by its own reader.
  env.encrypt = [] { return settings::current().encrypt_working_copies || policy::demands_encryption(); };
  return env;
}

std::expected<void, PrepareFailure> prepare_run(const std::optional<fs::path>& data, commands::AppState& state) {
  if (data) {
    bool first = is_first_launch(*data);
    {
      std::lock_guard lock(state.mutex);
      state.tabs.data_dir = *data;
      state.tabs.first_launch = first;
    }
    // Owner-only, like everything else the program keeps there.
    std::error_code ec;
    fs::create_directories(*data, ec);
    if (ec)
      return std::unexpected(
          PrepareFailure{"the data folder " + data->string() + " cannot be created: " + ec.message()});
    ::chmod(data->c_str(), 0700);
    set_data_dir(*data);
    files::set_staged_markers(*data);

    if (auto key = vault::master(); !key) return std::unexpected(PrepareFailure{key.error(), true});
    // What an interrupted export left half written is put back; the program starts either way.
    (void)outputs::recover_exports();
    // Staged files of a killed run go, beside their destinations and here.
    files::remove_stale_staged();
  }
  auto work = files::work();
  if (!work) return std::unexpected(PrepareFailure{work.error()});
  {
    std::lock_guard lock(state.mutex);
    state.tabs.env = run_env(data, *work);
  }
  start_sweep(state);
  return {};
}

void read_budget_early() {
  try {
    std::thread([] { (void)engine::total_budget(); }).detach();
  } catch (const std::system_error&) {
    // prepare_run reads it itself.
  }
}

namespace {

std::atomic<bool> sweep_running{false};

}  // namespace

bool sweeping() {
  return sweep_running.load();
}

void start_sweep(commands::AppState& state) {
  sweep_running = true;
  try {
    // The sweep never touches this run's session, so commands run alongside it; what the saved workspace would
    // reopen is spared, so a restore running meanwhile finds its working copies.
    std::thread([&state] {
      std::uint64_t freed = commands::sweep_work_dir(state);
      if (freed > 0)
        std::fprintf(stderr, "reclaimed %s of working files nothing was using\n", engine::human_bytes(freed).c_str());
      sweep_running = false;
    }).detach();
  } catch (const std::system_error& e) {
    sweep_running = false;
    // The program runs without it: what earlier runs left waits for a later start.
    std::fprintf(stderr, "the clean-up of old working files could not start: %s\n", e.what());
  }
}

}  // namespace zarnu::main
