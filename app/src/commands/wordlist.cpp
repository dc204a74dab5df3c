// Word-list redaction: each listed word or phrase becomes one replace step, longest first, so a name is
// blacked out whole before any part of it, and undo takes the words back one at a time.
#include <algorithm>
#include <utility>

#include "commands/apply.hpp"
#include "commands/bodies.hpp"
#include "text/propagate.hpp"
#include "text/space.hpp"

namespace zarnu::commands {

Result<std::uint32_t> apply_wordlist_redact(const std::optional<std::string>& col,
                                            const std::vector<std::string>& words, const std::string& replacement,
                                            bool whole_word, bool case_sensitive, AppState& st) {
  std::vector<std::string> cleaned;
  for (const std::string& word : words)
    if (auto trimmed = text::trim_space(word); !trimmed.empty()) cleaned.emplace_back(trimmed);
  if (cleaned.empty()) return std::unexpected(refused("Add at least one word or phrase to look for."));
  std::stable_sort(cleaned.begin(), cleaned.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  const std::string with = text::trim_space(replacement).empty() ? std::string("[REDACTED]") : replacement;

  std::lock_guard lock(st.mutex);
  Tab& tab = st.tabs.cur();
  std::uint32_t id = tab.timeline.current;
  // A refused word stops the list; the words before it stay recorded.
  for (std::string& word : cleaned) {
    state::Op replace{state::Op::Replace{col, std::move(word), with, case_sensitive, whole_word}};
    auto applied = apply_op_inner(tab, std::move(replace));
    ZARNU_PROPAGATE(applied);
    id = *applied;
  }
  return id;
}

}  // namespace zarnu::commands
