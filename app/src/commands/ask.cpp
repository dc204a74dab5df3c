#include <mutex>

#include "commands/bodies.hpp"

namespace zarnu::commands {

void clear_ask(AppState& st) {
  std::lock_guard lock(st.mutex);
}

}  // namespace zarnu::commands
