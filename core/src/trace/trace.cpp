/*
 * Forwards each call to inner, which must be set, and lets choose and free append a SlotHit to
 * hits after a successful answer.
 */
#include "trace/trace.hpp"

#include <utility>

namespace zarnu::trace {

bool Watched::plans() {
  return inner->plans();
}

void Watched::set_columns(std::span<const std::string> labels) {
  inner->set_columns(labels);
}

std::expected<std::size_t, std::string> Watched::choose(std::string_view request, std::string_view question,
                                                        std::span<const std::string> options) {
  auto got = inner->choose(request, question, options);
  if (!got) return got;
  // The index is returned as it came; one outside the options, such as 3 out of three, only leaves
  // the recorded answer empty.
  hits.push_back({std::string(question), *got < options.size() ? options[*got] : std::string(), options.size()});
  return got;
}

std::expected<std::string, std::string> Watched::free(std::string_view request, std::string_view question) {
  auto got = inner->free(request, question);
  if (!got) return got;
  hits.push_back({std::string(question), *got, 0});
  return got;
}

void record(Record r) {
  // Dropped on purpose: nothing of a request is kept or written.
  [[maybe_unused]] const Record dropped = std::move(r);
}

}  // namespace zarnu::trace
