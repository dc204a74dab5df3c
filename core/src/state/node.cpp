/*
 * Writes a history step as JSON and reads the system clock as whole Unix seconds.
 */
#include "state/node.hpp"

#include <chrono>

namespace zarnu::state {

void write(json::Writer& w, const Node& node) {
  w.begin_object()
      .member("id", node.id)
      .member("parent", node.parent)
      .member("label", node.label)
      .member("kind", node.kind)
      .member("target", node.target)
      .member("name", node.name)
      .end_object();
}

std::uint64_t now_secs() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // Casting a negative count straight to unsigned would turn it into an enormous time.
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

}  // namespace zarnu::state
