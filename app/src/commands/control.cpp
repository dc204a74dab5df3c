// Stopping running work, and the idle release of memory.
#include <malloc.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "commands/apply.hpp"
#include "commands/bodies.hpp"
#include "commands/scan.hpp"
#include "engine/memory.hpp"

namespace zarnu::commands {

void shrink_soon(const engine::Connection& con) {
  auto second = con.share();
  if (!second) return;
  auto own = std::make_shared<engine::Connection>(std::move(*second));
  // No thread to be had: the release is skipped; the database keeps its memory until its next release.
  (void)spawn_detached([own]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    engine::shrink_memory(*own);
    own.reset();
  });
}

Result<bool> cancel(const std::string& what, AppState& st) {
  Cancels::Stopped stopped = st.cancels.cancel(what);
  for (const auto& con : stopped.connections)
    if (con) shrink_soon(*con);
  // Only tried: the command holding the tabs mutex may be the very work being stopped.
  std::unique_lock lock(st.mutex, std::try_to_lock);
  if (lock.owns_lock()) {
    Tab& tab = st.tabs.cur();
    if (tab.conn) shrink_soon(*tab.conn);
  }
  return stopped.matched;
}

Result<bool> rest(AppState& st) {
  if (!st.cancels.running().empty()) return false;
  std::optional<llm::Llm> model;
  {
    std::lock_guard lock(st.mutex);
    for (auto& tab : st.tabs.tabs) {
      std::lock_guard slot(tab.load->mutex);
      if (std::holds_alternative<Ingest::Running>(tab.load->value.state)) return false;
    }
    // The assistant's model goes too; the next request loads it again.
    model.swap(st.tabs.llm);
    for (auto& tab : st.tabs.tabs) {
      if (!tab.conn) continue;
      (void)engine::set_memory(*tab.conn, "256MB");
      engine::shrink_memory(*tab.conn);
    }
  }
  if (model) {
    model.reset();
    // The model's hundreds of megabytes went back to the heap; this hands them to the system.
    ::malloc_trim(0);
  }
  return true;
}

Done wake(AppState& st) {
  std::lock_guard lock(st.mutex);
  st.tabs.rebalance();
  return {};
}

}  // namespace zarnu::commands
