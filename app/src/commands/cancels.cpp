/*
 * Keeps a mutex-guarded table of running operations, so one thread can stop or poll work that
 * another thread carries out. Constructing a `CancelScope` arms an entry, and the scope holds the
 * entry's token until it finishes it. In between, `cancel` sets the entry's flag and interrupts
 * its query, while `progress` scales the engine's figure for the current statement into the span
 * last set by `share`. Flag and progress are shared pointers to atomics, so work reads and writes
 * them without taking the lock.
 */
#include "commands/cancels.hpp"

#include <algorithm>

#include "engine/ingest.hpp"

namespace zarnu::commands {

Cancels::Cancels() : registry_(std::make_shared<Registry>()) {}

Cancels::Armed Cancels::arm(std::string_view name, const engine::Connection* con, std::shared_ptr<Progress> progress) {
  Slot slot;
  slot.flag = std::make_shared<std::atomic<bool>>(false);
  slot.progress = std::move(progress);
  slot.foreground = std::make_shared<Foreground>();
  if (con) {
    slot.interrupt = con->interrupt_handle();
    // Opened before the registry is locked; without it the work stays cancellable, only the memory release is
    // lost.
    if (auto second = con->share()) slot.connection = std::make_shared<engine::Connection>(std::move(*second));
  }
  // Copies the flag pointer before the slot is moved away, so the work and the registry hold the
  // same atomic.
  Armed armed{slot.flag, 0};
  std::lock_guard lock(registry_->mutex);
  // Tokens count up under the lock and are not reused, so finishing one registration cannot remove
  // another of the same name.
  armed.token = registry_->next_token++;
  registry_->entries.emplace(armed.token, Entry{std::string(name), std::move(slot)});
  return armed;
}

// An unknown token is ignored. If a `Stopped` still holds the further connection, it stays open
// until that holder lets go too.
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

// With a null `con` the entry has no interrupt: a cancel then sets the flag alone, and progress
// counts the statement as 0.
void Cancels::follow(std::uint64_t token, const engine::Connection* con) {
  std::shared_ptr<engine::InterruptHandle> handle = con ? con->interrupt_handle() : nullptr;
  std::lock_guard lock(registry_->mutex);
  auto it = registry_->entries.find(token);
  if (it == registry_->entries.end()) return;
  it->second.slot.interrupt = std::move(handle);
  // A further connection would hold the previous database open.
  it->second.slot.connection.reset();
}

std::vector<std::string> Cancels::running() const {
  std::vector<std::string> names;
  {
    std::lock_guard lock(registry_->mutex);
    names.reserve(registry_->entries.size());
    for (const auto& [token, entry] : registry_->entries) names.push_back(entry.name);
  }
  // Entries come in token order and `unique` drops only neighbours, so equal names must be sorted
  // together first.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::vector<replies::ProgressOut> Cancels::progress() const {
  // Holds shared pointers of its own, so an entry may finish while its figures are still being
  // read.
  struct Seen {
    std::string name;
    std::shared_ptr<Progress> progress;
    std::shared_ptr<engine::InterruptHandle> interrupt;
  };
  std::vector<Seen> seen;
  {
    std::lock_guard lock(registry_->mutex);
    for (const auto& [token, entry] : registry_->entries)
      if (entry.slot.progress) seen.push_back(Seen{entry.name, entry.slot.progress, entry.slot.interrupt});
  }
  // The engine is asked outside the registry's lock.
  std::vector<replies::ProgressOut> out;
  out.reserve(seen.size());
  for (const Seen& s : seen) {
    // The two loads are separate, so a new span may land between them. If 50 is read as `from` and
    // 10 as `to`, `max` gives an empty span at 50, where the unsigned subtraction would wrap.
    const std::uint32_t from = s.progress->from.load(), to = std::max(from, s.progress->to.load());
    const double statement = s.interrupt ? s.interrupt->progress().value_or(0) : 0;
    // A span of 40 to 60 with the statement at 50 percent gives 40 + 20 * 0.5 = 50; fractions are
    // dropped.
    const auto done = static_cast<std::uint64_t>(from + (to - from) * statement / 100.0);
    out.push_back(replies::ProgressOut{s.name, s.progress->tab, std::min<std::uint64_t>(done, 100), 100});
  }
  std::stable_sort(out.begin(), out.end(), [](const replies::ProgressOut& a, const replies::ProgressOut& b) {
    if (a.name != b.name) return a.name < b.name;
    return a.tab < b.tab;
  });
  return out;
}

Cancels::Stopped Cancels::cancel(std::string_view what) {
  const bool every = what.empty() || what == "all" || what == "any";
  Stopped stopped;
  std::lock_guard lock(registry_->mutex);
  for (auto& [token, entry] : registry_->entries) {
    if (!every && entry.name != what) continue;
    stopped.matched = true;
    // The flag is set before the interrupt, so work whose query breaks off finds it already set.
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

CancelScope::CancelScope(Cancels cancels, std::string_view name, const engine::Connection& con, Reports reports)
    : cancels_(std::move(cancels)), progress_(std::make_shared<Progress>()) {
  // Set before arming: `tab` is not atomic, and once registered it can be read by a poll on
  // another thread.
  progress_->tab = reports.tab;
  auto armed = cancels_.arm(name, &con, progress_);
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

CancelScope::CancelScope(Cancels cancels, std::string_view name, Reports reports)
    : cancels_(std::move(cancels)), progress_(std::make_shared<Progress>()) {
  progress_->tab = reports.tab;
  auto armed = cancels_.arm(name, nullptr, progress_);
  flag_ = std::move(armed.flag);
  token_ = armed.token;
  armed_ = true;
}

// Takes over the duty to finish, so destroying the moved-from scope leaves the entry in place. The
// flag is copied, so `cancelled` still works on the source.
CancelScope::CancelScope(CancelScope&& other) noexcept
    : cancels_(other.cancels_),
      flag_(other.flag_),
      progress_(other.progress_),
      token_(other.token_),
      armed_(std::exchange(other.armed_, false)) {}

CancelScope::~CancelScope() {
  finish();
}

// Repeated calls do nothing. `flag_` is kept, because `settle` finishes first and reads the flag
// afterwards.
void CancelScope::finish() {
  if (std::exchange(armed_, false)) cancels_.finish(token_);
}

void CancelScope::follow(const engine::Connection* con) {
  if (armed_) cancels_.follow(token_, con);
}

// A span given backwards collapses to its start: 60 to 50 is stored as 60 to 60.
void CancelScope::share(std::uint32_t from, std::uint32_t to) {
  if (!progress_) return;
  // `to` first, so a reader never sees a span that ends before it starts.
  progress_->to.store(std::max(from, to));
  progress_->from.store(from);
}

std::expected<void, Failure> CancelScope::check() const {
  if (cancelled()) return std::unexpected(cancelled_failure());
  return {};
}

// A set flag outweighs whatever error the work reports, since stopped work may fail in some other
// way than by the interrupt.
Failure or_cancelled(const std::atomic<bool>& flag, Failure failure) {
  if (flag.load() || failure.kind == Failure::Kind::cancelled) return cancelled_failure();
  return failure;
}

}  // namespace zarnu::commands
