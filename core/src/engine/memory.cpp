#include "engine/memory.hpp"

#include <cstdlib>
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

std::string total_budget() {
  if (const char* value = std::getenv("ZARNU_MEM");
      value && !text::trim_ascii_space(value).empty() && text::valid_utf8(value))
    return value;
  return machine_budget();
}

std::string machine_budget() {
  static const std::string budget = [] {
    // A bare database: the engine's default limit does not depend on the run's environment.
    auto config = offline_config();
    if (!config) return std::string("4GB");
    auto con = open_database(":memory:", *config);
    if (!con) return std::string("4GB");
    auto rows = con->query("SELECT current_setting('memory_limit')");
    if (!rows) return std::string("4GB");
    std::string text = without(rows->scalar().value_or(""), ' ');
    std::string readable;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text.compare(i, 2, "iB") == 0) continue;  // GiB reads as GB
      readable.push_back(text[i]);
    }
    text = readable;
    return text.empty() ? std::string("4GB") : text;
  }();
  return budget;
}

}  // namespace zarnu::engine
