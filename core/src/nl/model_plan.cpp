/*
 * Splits the model's reply into lines after the marker, reads each as an intent and passes it
 * through check(), collecting the results in order. Any failure returns at once and drops the
 * steps collected so far.
 */
#include "nl/model_plan.hpp"

#include "nl/check.hpp"
#include "text/space.hpp"

namespace zarnu::nl {

std::expected<std::vector<Intent>, std::string> parse_plan(std::string_view reply, const Schema& schema) {
  constexpr std::string_view marker = "-- DO";
  const auto no = [](std::string sentence) { return std::unexpected(std::move(sentence)); };
  const std::string_view trimmed = text::trim_space(reply);
  // Skips leading white space only, by offset into the reply.
  std::string_view rest = reply.substr(static_cast<std::size_t>(trimmed.data() - reply.data()));
  // Whatever follows the marker on its own line is the first step's line.
  if (rest.size() <= 4 || !rest.starts_with(marker)) return no("not a plan");
  rest.remove_prefix(marker.size());

  std::vector<Intent> steps;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = text::trim_space(rest.substr(0, end));
    // Without the npos case, end + 1 would wrap to 0 and the last line would be read forever.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty()) continue;
    // Blank lines do not count; a ninth step is refused before it is read.
    if (steps.size() == MAX_PLAN_STEPS)
      return no("That is more than " + std::to_string(MAX_PLAN_STEPS) + " steps. Ask for fewer at a time.");
    auto intent = Intent::from_text(line);
    if (!intent) return no("I could not follow my own plan for that. Try saying it another way.");
    auto checked = check(std::move(*intent), schema);
    if (!checked) return no(std::move(checked.error()));
    steps.push_back(std::move(*checked));
  }
  // Reached when only blank lines follow the marker.
  if (steps.empty()) return no("I could not work out what to change. Try saying it another way.");
  return steps;
}

}  // namespace zarnu::nl
