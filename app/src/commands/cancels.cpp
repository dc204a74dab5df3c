#include "commands/cancels.hpp"

#include <algorithm>

#include "engine/ingest.hpp"

namespace zarnu::commands {

Cancels::Cancels() : registry_(std::make_shared<Registry>()) {}

Cancels::Armed Cancels::arm(std::string_view name, const engine::Connection* con) {
  Slot slot;
  slot.flag = std::make_shared<std::atomic<bool>>(false);
  if (con) {
    slot.interrupt = con->interrupt_handle();
    // Opened before the registry is locked; without it the work stays cancellable, only the memory release is
    // lost.
    if (auto second = con->share()) slot.connection = std::make_shared<engine::Connection>(std::move(*second));
  }
  Armed armed{slot.flag, 0};
  std::lock_guard lock(registry_->mutex);
  armed.token = registry_->next_token++;
  registry_->entries.emplace(armed.token, Entry{std::string(name), std::move(slot)});
  return armed;
}

void Cancels::finish(std::uint64_t token) {
  Slot gone;
  {
    std::lock_guard lock(registry_->mutex);
    auto it = registry_->entries.find(token);
    if (it == registry_->entries.end()) return;
    gone = std::move(it->second.slot);
    registry_->entries.erase(it);
  }
  // The further connection closes here, outside the lock.
}

std::vector<std::string> Cancels::running() const {
  std::vector<std::string> names;
  {
    std::lock_guard lock(registry_->mutex);
    names.reserve(registry_->entries.size());
    for (const auto& [token, entry] : registry_->entries) names.push_back(entry.name);
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

Cancels::Stopped Cancels::cancel(std::string_view what) {
  const bool every = what.empty() || what == "all" || what == "any";
  Stopped stopped;
  std::lock_guard lock(registry_->mutex);
  for (auto& [token, entry] : registry_->entries) {
    if (!every && entry.name != what) continue;
    stopped.matched = true;
    entry.slot.flag->store(true);
    if (entry.slot.interrupt) entry.slot.interrupt->interrupt();
    if (entry.slot.connection) stopped.connections.push_back(entry.slot.connection);
  }
  return stopped;
}

CancelScope::CancelScope(Cancels cancels, std::string_view name, const engine::Connection& con)
    : cancels_(std::move(cancels)) {
  auto armed = cancels_.arm(name, &con);
  flag_ = std::move(armed.flag);
  token_ = armed.token;
  armed_ = true;
}

CancelScope::CancelScope(Cancels cancels, std::string_view name) : cancels_(std::move(cancels)) {
  auto armed = cancels_.arm(name, nullptr);
  flag_ = std::move(armed.flag);
  token_ = armed.token;
  armed_ = true;
}

CancelScope::CancelScope(CancelScope&& other) noexcept
    : cancels_(other.cancels_), flag_(other.flag_), token_(other.token_), armed_(std::exchange(other.armed_, false)) {}

CancelScope::~CancelScope() {
  finish();
}

void CancelScope::finish() {
  if (std::exchange(armed_, false)) cancels_.finish(token_);
}

std::expected<void, Failure> CancelScope::check() const {
  if (cancelled()) return std::unexpected(cancelled_failure());
  return {};
}

Failure or_cancelled(const std::atomic<bool>& flag, Failure failure) {
  if (flag.load() || failure.kind == Failure::Kind::cancelled) return cancelled_failure();
  return failure;
}

}  // namespace zarnu::commands
