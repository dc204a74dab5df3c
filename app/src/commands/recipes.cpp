// Recipes taken from a tab's steps, saved, loaded and replayed; and the notes kept beside the data.
#include <sys/stat.h>

#include <mutex>

#include "commands/apply.hpp"
#include "commands/bodies.hpp"
#include "commands/open_tabs.hpp"
#include "commands/tabs.hpp"
#include "files/read_bounded.hpp"
#include "outputs/export_output.hpp"
#include "state/recipe_file.hpp"
#include "text/propagate.hpp"

namespace zarnu::commands {

namespace {

// In bytes, and used twice by load_notes: for the size check up front and as the bound on the read
// itself.
constexpr std::uint64_t NOTES_CAP = 2'000'000;

// A missing limit, or one at or past the number of steps, leaves the recipe whole. With five
// steps, a limit of 3 keeps the first three and a limit of 0 leaves none.
void keep_first(state::Recipe& recipe, std::optional<std::size_t> limit) {
  if (limit && *limit < recipe.ops.size()) recipe.ops.resize(*limit);
}

// Reads the tab's timeline, so the caller must already hold the tabs mutex; both callers here take
// it first.
Result<state::Recipe> current_recipe(Tab& tab, std::optional<std::uint32_t> node_id) {
  if (node_id) return tab.timeline.recipe_up_to(*node_id);
  return tab.timeline.recipe();
}

}  // namespace

Result<state::Recipe> get_recipe(std::optional<std::uint32_t> node_id, std::optional<std::size_t> limit, AppState& st) {
  std::lock_guard lock(st.mutex);
  auto recipe = current_recipe(st.tabs.cur(), node_id);
  if (recipe) keep_first(*recipe, limit);
  return recipe;
}

// Looks the tab up by number, whichever tab is current, and refuses when it has been closed
// instead of falling back to another.
Result<state::Recipe> tab_recipe(std::uint64_t tab, AppState& st) {
  std::lock_guard lock(st.mutex);
  Tab* found = st.tabs.find(tab);
  if (!found) return std::unexpected("That tab is no longer open.");
  return found->timeline.recipe();
}

Result<state::Recipe> load_recipe(const std::string& path) {
  return state::open_recipe(path);
}

Done save_recipe(const std::string& dest, const std::optional<std::string>& name, std::optional<std::size_t> limit,
                 std::optional<std::uint32_t> node_id, const std::optional<std::vector<std::size_t>>& keep,
                 AppState& st) {
  std::lock_guard lock(st.mutex);
  if (auto ok = not_an_open_source(dest, st.tabs); !ok) return ok;
  auto recipe = current_recipe(st.tabs.cur(), node_id);
  ZARNU_PROPAGATE(recipe);
  keep_first(*recipe, limit);
  // Chosen from what the limit left, so a step past the limit cannot come back through keep. In
  // apply_recipe the two are alternatives: there keep wins and the limit is ignored.
  if (keep) recipe->ops = only_steps(std::move(recipe->ops), *keep);
  if (name) recipe->name = *name;
  // Refuses a recipe left without steps; held under the lock so no tab opens the destination meanwhile.
  return state::save_recipe(dest, *recipe);
}

Result<std::uint32_t> apply_recipe(const state::Recipe& recipe, std::optional<std::size_t> limit,
                                   const std::optional<std::vector<std::size_t>>& keep, AppState& st) {
  std::lock_guard lock(st.mutex);
  Tab& tab = st.tabs.cur();
  std::vector<state::Op> ops = recipe.ops;
  if (keep)
    ops = only_steps(std::move(ops), *keep);
  else if (limit && *limit < ops.size())
    ops.resize(*limit);
  // Tested after the cut, so it catches a limit of 0 and a choice that picks nothing as well as a
  // recipe that came in empty.
  if (ops.empty()) return std::unexpected("This recipe has no steps in it.");
  auto id = replay(tab, std::move(ops));
  // Only the text gains a prefix; the failure's kind is passed on so callers can still tell one
  // kind from another.
  if (!id) return std::unexpected(Failure{id.error().kind, "Recipe not applied. " + id.error().text});
  return id;
}

Result<std::vector<replies::TabApplyOut>> apply_recipe_tabs(const state::Recipe& recipe,
                                                   const std::optional<std::vector<std::size_t>>& keep,
                                                   const std::vector<std::uint64_t>& tabs, AppState& st) {
  std::lock_guard lock(st.mutex);
  // Chosen once and left unchanged by the loop, so each tab replays the same steps.
  const std::vector<state::Op> steps = keep ? only_steps(recipe.ops, *keep) : recipe.ops;
  if (steps.empty()) return std::unexpected("This recipe has no steps in it.");
  if (tabs.empty()) return std::unexpected("Choose at least one tab.");
  std::vector<replies::TabApplyOut> out;
  for (const std::uint64_t number : tabs) {
    Tab* tab = st.tabs.find(number);
    // A tab closed in the meantime gets no entry, so the reply can be shorter than the list asked
    // for and must be matched by tab number, not by position.
    if (!tab) continue;
    auto applied = replay(*tab, steps);
    // An empty error means the steps were applied. A failure is noted for its own tab and the loop
    // goes on to the next.
    out.push_back(replies::TabApplyOut{number, tab_name(*tab), applied ? std::nullopt : std::optional(applied.error().text)});
  }
  return out;
}

Result<std::string> load_notes(const std::string& path) {
  struct stat st {};
  // A failed stat is passed over here, leaving the read below to report the problem. A file of
  // exactly 2,000,000 bytes gets through.
  if (::stat(path.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > NOTES_CAP)
    return std::unexpected(Failure{Failure::Kind::too_large, "That file is too big to add to your notes."});
  // The cap is given again because the file can grow between the stat and the read.
  auto text = files::read_bounded(path, NOTES_CAP);
  if (!text) return std::unexpected("could not read those notes: " + text.error());
  return text;
}

Done save_notes(const std::string& dest, const std::string& text, AppState& st) {
  {
    // Held just for the look at the open tabs; the write needs no tab state, so other commands
    // need not wait for the disk.
    std::lock_guard lock(st.mutex);
    if (auto ok = not_an_open_source(dest, st.tabs); !ok) return ok;
  }
  if (auto ok = outputs::write_export(dest, text); !ok)
    return std::unexpected("could not save the notes: " + ok.error());
  return {};
}

}  // namespace zarnu::commands
