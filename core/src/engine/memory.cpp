#include "engine/memory.hpp"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "engine/database.hpp"
#include "text/space.hpp"
#include "text/utf8.hpp"

namespace zarnu::engine {
namespace {

std::string without(std::string_view text, char drop) {
  std::string out;
  for (char c : text)
    if (c != drop) out.push_back(c);
  return out;
}

// The smallest limit a tab is ever given; going lower could starve a query that starts
// while memory is being given back.
constexpr std::string_view SHRINK_FLOOR = "64MB";

// A cgroup's limit in bytes from its file; "max", a blank or an unreadable file is no limit.
std::optional<std::uint64_t> cgroup_limit(const char* path) {
  std::ifstream in(path);
  std::string text;
  if (!in || !(in >> text)) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n == 0) return std::nullopt;
  return n;
}


}  // namespace

std::expected<void, std::string> set_memory(Connection& con, std::string_view text) {
  std::string limit = without(text, '\'');
  if (auto ok = con.exec("SET memory_limit='" + limit + "';"); !ok) return ok;
  con.database()->remember_memory_limit(limit);
  return {};
}

void shrink_memory(Connection& con) {
  (void)con.exec("CHECKPOINT;");
  // The engine keeps evictable pages cached up to its limit; lowering the limit for a moment
  // evicts them and frees the allocator's caches, then the tab's own limit comes back.
  std::optional<std::string> limit = con.database()->memory_limit();
  if (!limit) {
    auto rows = con.query("SELECT current_setting('memory_limit')");
    if (rows) limit = rows->scalar();
  }
  if (!limit || limit->empty()) return;
  if (con.exec("SET memory_limit='" + std::string(SHRINK_FLOOR) + "';"))
    (void)con.exec("SET memory_limit='" + without(*limit, '\'') + "';");
}

std::optional<std::uint64_t> default_limit_mb(std::optional<std::uint64_t> memory_bytes) {
  if (!memory_bytes || *memory_bytes == 0) return std::nullopt;
  const std::uint64_t mb = *memory_bytes / 10 * 8 / (1024 * 1024);
  if (mb == 0) return std::nullopt;
  return mb;
}

std::optional<std::uint64_t> system_memory_bytes() {
  std::optional<std::uint64_t> physical;
  const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
  if (pages > 0 && page > 0) physical = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
  // A container's limit counts when it is below the machine's memory.
  for (const char* path : {"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory/memory.limit_in_bytes"}) {
    if (auto limit = cgroup_limit(path); limit && (!physical || *limit < *physical)) return limit;
  }
  return physical;
}

std::string total_budget() {
  if (const char* value = std::getenv("ZARNU_MEM");
      value && !text::trim_ascii_space(value).empty() && text::valid_utf8(value))
    return value;
  return machine_budget();
}

std::string machine_budget() {
  static const std::string budget = [] {
    // The engine's own default, read from the system as the engine reads it: starting a throwaway engine to
    // ask it was most of a fresh process's first open.
    const auto mb = default_limit_mb(system_memory_bytes());
    return mb ? std::to_string(*mb) + "MB" : std::string("4GB");
  }();
  return budget;
}

}  // namespace zarnu::engine
